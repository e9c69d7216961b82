# Build-time defaults of the deployment settings. A read-only deployment.json beside the
# executable overrides them at run time. Defaults use documentation hosts; the token is
# empty and the Discord application id is a placeholder: real values come from the build.
set(TARVSD_WEBSITE_URL "https://tarveshdrovane.example/" CACHE STRING "public website")
set(TARVSD_BACKEND_URL "https://api.tarveshdrovane.example/api" CACHE STRING "backend API base, ends in /api")
set(TARVSD_TOKEN "" CACHE STRING "backend access token (64 lowercase hex characters)")
set(TARVSD_PATCH_MANIFEST_URL "https://api.tarveshdrovane.example/media/launcher/manifest.json" CACHE STRING "patch manifest")
set(TARVSD_DEV_LAUNCHER_MANIFEST_URLS "https://dev-api.tarveshdrovane.example/media/launcher-dev/manifest.json;https://dev.tarveshdrovane.example/b/media/launcher-dev/manifest.json;https://198.51.100.7/media/launcher-dev/manifest.json" CACHE STRING "launcher manifests, ;-separated")
set(TARVSD_DEV_MODULE_SOURCES "https://dev-api.tarveshdrovane.example/media/launcher-dev;https://dev.tarveshdrovane.example/b/media/launcher-dev;https://198.51.100.7/media/launcher-dev" CACHE STRING "development module sources, ;-separated")
set(TARVSD_DEV_MODULE_MIRROR_MANIFEST "https://code.example/tarveshdrovane/module/releases/latest/download/manifest_module.json" CACHE STRING "mirror module manifest")
set(TARVSD_DEV_MODULE_MIRROR_ZIP "https://code.example/tarveshdrovane/module/releases/latest/download/TarveshDrovane.zip" CACHE STRING "mirror module archive")
set(TARVSD_FAV_IP "203.0.113.10" CACHE STRING "official servers' address")
set(TARVSD_CLIENT_ID "PASTE_YOUR_DISCORD_APPLICATION_ID" CACHE STRING "Discord application id")
set(TARVSD_LARGE_IMAGE_KEY "tarvsdrovane_logo" CACHE STRING "Discord large image key")

# Writes <out_dir>/core/deployment_defaults.h from the values above; lists are "|"-separated there.
function(tarvsd_write_deployment_header out_dir)
  string(REPLACE ";" "|" TARVSD_DEV_LAUNCHER_MANIFEST_URLS_TEXT "${TARVSD_DEV_LAUNCHER_MANIFEST_URLS}")
  string(REPLACE ";" "|" TARVSD_DEV_MODULE_SOURCES_TEXT "${TARVSD_DEV_MODULE_SOURCES}")
  configure_file(${PROJECT_SOURCE_DIR}/src/net/deployment_defaults.h.in ${out_dir}/net/deployment_defaults.h @ONLY)
endfunction()
