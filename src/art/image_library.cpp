#include "art/image_library.h"

#if __has_include(<MagickWand/MagickWand.h>)
#include <MagickWand/MagickWand.h>  // ImageMagick 7
#else
#include <wand/MagickWand.h>
#endif

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/app_environment.h"
#include "platform/shared_library.h"
#include "platform/utf8_path.h"

namespace tarvsd {

namespace {

struct WandApi {
  decltype(&NewMagickWand) new_wand;
  decltype(&DestroyMagickWand) destroy_wand;
  decltype(&MagickReadImageBlob) read_blob;
  decltype(&MagickConstituteImage) constitute_image;
  decltype(&MagickSetFirstIterator) first_image;
  decltype(&MagickResizeImage) resize_image;
  decltype(&MagickExportImagePixels) export_pixels;
  decltype(&MagickGetExceptionType) exception_type;
  decltype(&MagickGetException) exception_text;
  decltype(&MagickRelinquishMemory) relinquish;
};

#ifdef TARVSD_LAZY_LIBRARIES
template <class Fn>
void bind(const platform::SharedLibrary& library, Fn& fn, const char* name) {
  fn = reinterpret_cast<Fn>(library.find(name));
  if (!fn) throw std::runtime_error(std::string("the image library lacks ") + name);
}
#define TARVSD_BIND(library, field, function) bind(library, field, #function)
#else
// Linked (Windows): the functions themselves.
#define TARVSD_BIND(library, field, function) field = &function
#endif

// Only the coders of the pictures the launcher reads (the game's DDS textures, PNG and the
// marketplace's formats), only to read; no delegate programs, filters or "@file" lists. A file
// in place of a texture that holds a script (SVG, MVG, MSL) or names another coder
// ("ephemeral:", "text:", "msl:") would otherwise read or delete files elsewhere. Appended
// after the system's own policy, whose rules it overrides: the last matching rule wins.
constexpr const char* SECURITY_POLICY = R"(<policymap>
  <policy domain="delegate" rights="none" pattern="*"/>
  <policy domain="filter" rights="none" pattern="*"/>
  <policy domain="path" rights="none" pattern="@*"/>
  <policy domain="coder" rights="none" pattern="*"/>
  <policy domain="coder" rights="read" pattern="{DDS,PNG,JPEG,GIF,WEBP}"/>
</policymap>)";

template <class Authorized>
bool policy_in_force(Authorized authorized) {
  for (const char* refused : {"SVG", "MVG", "MSL", "TEXT", "EPHEMERAL", "URL", "PS", "PNG"})
    if (authorized(CoderPolicyDomain, WritePolicyRights, refused)) return false;
  for (const char* refused : {"SVG", "MVG", "MSL", "TEXT", "EPHEMERAL", "URL", "PS", "INLINE", "XC"})
    if (authorized(CoderPolicyDomain, ReadPolicyRights, refused)) return false;
  for (const char* needed : {"DDS", "PNG", "JPEG", "GIF", "WEBP"})
    if (!authorized(CoderPolicyDomain, ReadPolicyRights, needed)) return false;
  return !authorized(DelegatePolicyDomain, ExecutePolicyRights, "svg:decode");
}

WandApi load() {
#ifdef TARVSD_LAZY_LIBRARIES
  const auto core = platform::SharedLibrary::open({TARVSD_MAGICK_CORE_LIBRARY});
  const auto wand = platform::SharedLibrary::open({TARVSD_MAGICK_WAND_LIBRARY});
#endif
  decltype(&MagickCoreGenesis) genesis = nullptr;
  TARVSD_BIND(core, genesis, MagickCoreGenesis);
  WandApi api{};
  TARVSD_BIND(wand, api.new_wand, NewMagickWand);
  TARVSD_BIND(wand, api.destroy_wand, DestroyMagickWand);
  TARVSD_BIND(wand, api.read_blob, MagickReadImageBlob);
  TARVSD_BIND(wand, api.constitute_image, MagickConstituteImage);
  TARVSD_BIND(wand, api.first_image, MagickSetFirstIterator);
  TARVSD_BIND(wand, api.resize_image, MagickResizeImage);
  TARVSD_BIND(wand, api.export_pixels, MagickExportImagePixels);
  TARVSD_BIND(wand, api.exception_type, MagickGetExceptionType);
  TARVSD_BIND(wand, api.exception_text, MagickGetException);
  TARVSD_BIND(wand, api.relinquish, MagickRelinquishMemory);
  // The program's path: where the library looks for its files beside it on Windows.
  // UTF-8, as ImageMagick takes its narrow paths on Windows too.
  const std::string exe = u8str(app_environment().executable);
  genesis(exe.empty() ? nullptr : exe.c_str(), MagickFalse);

  decltype(&SetMagickSecurityPolicy) set_policy = nullptr;
  decltype(&IsRightsAuthorized) authorized = nullptr;
  decltype(&AcquireExceptionInfo) new_exception = nullptr;
  decltype(&DestroyExceptionInfo) destroy_exception = nullptr;
  TARVSD_BIND(core, set_policy, SetMagickSecurityPolicy);
  TARVSD_BIND(core, authorized, IsRightsAuthorized);
  TARVSD_BIND(core, new_exception, AcquireExceptionInfo);
  TARVSD_BIND(core, destroy_exception, DestroyExceptionInfo);
  ExceptionInfo* exception = new_exception();
  set_policy(SECURITY_POLICY, exception);
  destroy_exception(exception);
  // Whatever the library's version made of it: without the policy it is not used at all.
  if (!policy_in_force(authorized))
    throw std::runtime_error("the image library refused the launcher's security policy");
  return api;
}

const WandApi& wand_api() { return platform::loaded_once(&load, "image library unavailable"); }

// One picture in the library's hands; an error (not a warning) of any step ends the work.
class Wand {
 public:
  Wand() : api_(wand_api()), wand_(api_.new_wand()) {
    if (!wand_) throw std::runtime_error("image library error");
  }
  ~Wand() { api_.destroy_wand(wand_); }
  Wand(const Wand&) = delete;
  Wand& operator=(const Wand&) = delete;

  void check(MagickBooleanType ok) const {
    if (ok && api_.exception_type(wand_) < ErrorException) return;
    ExceptionType severity = UndefinedException;
    char* text = api_.exception_text(wand_, &severity);
    const std::string message = text && *text ? text : "image library error";
    if (text) api_.relinquish(text);
    throw std::runtime_error(message);
  }
  void read(std::string_view bytes) {
    check(api_.read_blob(wand_, bytes.data(), bytes.size()));
    api_.first_image(wand_);  // a file of several frames: the first, as a picture viewer shows it
  }
  void constitute(const RgbaImage& picture) {
    check(api_.constitute_image(wand_, static_cast<size_t>(picture.width), static_cast<size_t>(picture.height), "RGBA",
                                CharPixel, picture.pixels.data()));
  }
  RgbaImage scaled(int width, int height) {
#if MagickLibVersion >= 0x700
    // ImageMagick 7 takes no blur factor: it is the image's own (1.0), as Magick++ passes it.
    check(api_.resize_image(wand_, static_cast<size_t>(width), static_cast<size_t>(height), LanczosFilter));
#else
    check(api_.resize_image(wand_, static_cast<size_t>(width), static_cast<size_t>(height), LanczosFilter, 1.0));
#endif
    RgbaImage out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    check(api_.export_pixels(wand_, 0, 0, static_cast<size_t>(width), static_cast<size_t>(height), "RGBA", CharPixel,
                             out.pixels.data()));
    return out;
  }

 private:
  const WandApi& api_;
  MagickWand* wand_;
};

}  // namespace

void load_image_library() { wand_api(); }

RgbaImage decode_scaled_rgba(std::string_view bytes, int width, int height) {
  Wand wand;
  wand.read(bytes);
  return wand.scaled(width, height);
}

RgbaImage scale_rgba(const RgbaImage& picture, int width, int height) {
  Wand wand;
  wand.constitute(picture);
  return wand.scaled(width, height);
}

}  // namespace tarvsd
