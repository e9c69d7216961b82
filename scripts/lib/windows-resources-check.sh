# shellcheck shell=bash
# Sourced by the Windows package checks: reads back what Windows shows of a built program.
#   windows_resources_check FILE ORIGINAL_NAME VERSION [manifest]
# Checks the version information (product, company, description, versions, copyright, original
# file name) and, with "manifest", the launcher's application manifest. Prints one line per
# problem and returns non-zero when there was one.
windows_resources_check() {
  local file=$1 original=$2 version=$3 want_manifest=${4:-} info manifest key bad=0
  info=$(wrestool -x --raw -t 16 "$file" 2>/dev/null | strings -el -n 1)
  for key in ProductName CompanyName FileDescription LegalCopyright; do
    grep -qx "$key" <<<"$info" || { echo "resources: $(basename "$file") has no $key" >&2; bad=1; }
  done
  grep -qx "Tarvesh Drovane" <<<"$info" || { echo "resources: $(basename "$file"): ProductName is not Tarvesh Drovane" >&2; bad=1; }
  grep -qx "$version" <<<"$info" || { echo "resources: $(basename "$file"): no version $version" >&2; bad=1; }
  grep -qx "$original" <<<"$info" || { echo "resources: $(basename "$file"): OriginalFilename is not $original" >&2; bad=1; }
  if [ "$want_manifest" = manifest ]; then
    manifest=$(wrestool -x --raw -t 24 "$file" 2>/dev/null)
    for key in 'level="asInvoker"' PerMonitorV2 '>UTF-8<' '<longPathAware' '<supportedOS'; do
      grep -q "$key" <<<"$manifest" || { echo "resources: $(basename "$file"): the manifest lacks $key" >&2; bad=1; }
    done
  fi
  return $bad
}
