#pragma once
#include <filesystem>

namespace tarvsd {

class CharacterRequests;

// The backend-character steps of a Play, in their fixed order: the local armor service
// (started once per run), the armor pass, the settings read again, the profile prefetch.
// A failing step is logged ("armor server not started: ...", "backend armor skipped: ...",
// "profile prefetch skipped: ...") and the next one runs; nothing is thrown. Backend
// requests are synchronous (up to 6 s each): call it from a worker thread. Their answers
// come through `requests` (character/character_requests.h): those asked ahead at the
// click are taken from there.
void prepare_backend_character(const std::filesystem::path& warband_path, CharacterRequests& requests);
void prepare_backend_character(const std::filesystem::path& warband_path);

}  // namespace tarvsd
