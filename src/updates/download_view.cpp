/*
 * Builds the patch status line from up to three facts: the local patch record, the published
 * manifest and whether the game's files match it. patch_status_now needs the record alone and can
 * answer at once; check_patch_status fetches the rest, then leaves the wording to
 * patch_status_text. That function does no reading or fetching of its own, so each combination can
 * be tried by passing values in.
 */
#include "updates/download_view.h"

#include "core/json_text.h"
#include "patch/patch_install.h"
#include "patch/release_manifest.h"

namespace tarvsd {
namespace {

// The record's own fields as the texts show them; a record of the wrong shape shows as empty.
struct RecordFacts {
  std::string version;
  // Kept beside the text because versions are compared as JSON values: the number 3 and the text
  // "3" are not equal.
  Json version_value;
  std::string extra;
  std::size_t files = 0;
};

RecordFacts facts_of(const Json& record) {
  RecordFacts f;
  f.version = json_text(record, "version");
  if (record.is_object()) {
    if (const auto it = record.find("version"); it != record.end()) f.version_value = *it;
    // The type is checked before get<bool>(), which throws on anything but a boolean.
    if (const auto it = record.find("reshade"); it != record.end() && it->is_boolean() && it->get<bool>())
      f.extra = " + ReShade";
    if (const auto it = record.find("files"); it != record.end() && it->is_array()) f.files = it->size();
  }
  return f;
}

}  // namespace

PatchStatusNow patch_status_now(const std::optional<Json>& record) {
  // No record does not yet mean no patch: the later check may find that the files match anyway.
  if (!record) return {"Checking your files...", false};
  const RecordFacts f = facts_of(*record);
  return {"Patch v" + f.version + " installed" + f.extra + " (" + std::to_string(f.files) +
              " files). Checking for updates...",
          true};
}

std::string patch_status_text(const std::optional<Json>& record, const std::optional<Json>& manifest,
                              bool fingerprint_match) {
  // Without a manifest there is no latest version to compare with, so the fingerprint is left out
  // of account.
  if (!manifest) {
    if (!record) return "No patch installed - your Native module is untouched.";
    return "Patch v" + facts_of(*record).version + " installed (couldn't check for updates - offline?).";
  }
  Json latest_value = nullptr;
  if (const auto it = manifest->find("version"); it != manifest->end()) latest_value = *it;
  const std::string latest = json_text(latest_value);
  if (!record) {
    if (fingerprint_match) return "Your files already match patch v" + latest + " - nothing to download.";
    return "No patch installed - your Native module is untouched.";
  }
  const RecordFacts f = facts_of(*record);
  // Matching files outweigh the recorded version: with record 1.2, manifest 1.3 and a match, the
  // line says v1.3 is installed. The ReShade note still comes from the record.
  if (fingerprint_match || f.version_value == latest_value)
    return "Patch v" + latest + " installed" + f.extra + " - up to date.";
  return "Patch v" + f.version + " installed" + f.extra + " - update v" + latest +
         " available! Click a card to update.";
}

std::string check_patch_status(const std::filesystem::path& warband_dir) {
  std::optional<Json> manifest;
  bool match = false;
  try {
    manifest = fetch_patch_manifest(std::chrono::seconds(8));
    match = installed_patch_matches(warband_dir, *manifest);
  } catch (const std::exception&) {
    // Also reached when the fetch worked but the file test threw. Dropping the manifest then gives
    // the "couldn't check" wording rather than a comparison without a valid match.
    manifest.reset();
  }
  // The record is read after the fetch, so a change made during the wait is seen.
  return patch_status_text(patch_state(warband_dir), manifest, match);
}

}  // namespace tarvsd
