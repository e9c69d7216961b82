#pragma once
// The backend requests of a Play's character work, asked ahead and together. The armor
// pass asks for the account's names and then for each character, the profile prefetch
// for each mapped profile's character; one after another, each costs the player a round
// trip to the backend. Asked ahead at the click, the names go out beside every mapped
// profile's character, and the roster's characters together once the names are in, while
// the rest of Play (the module check, the quick passes) runs.
//
// Nothing is written meanwhile: the pass and the prefetch run later, in their order, and
// take each answer from here (waiting for it when it is still on its way); what they need
// that was not asked ahead (the settings changed since, a second account) is asked then.
// Their console lines, log lines and files are therefore those of a Play without it.
// Dropping the object drops the answers, which is all a Play that ends before its
// character work (a module update, say) leaves behind.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "character/backend_character.h"

namespace tarvsd {

class CharacterRequests {
 public:
  // Nothing asked ahead yet.
  CharacterRequests();

  // Reads the settings and the game's log of its previous run as they are now and asks
  // for what the armor pass and the profile prefetch will need from them, each request on
  // a thread of its own. Returns at once; reads nothing on the caller's thread. Every
  // request through this object, asked ahead or later, has ended by `deadline`.
  static std::shared_ptr<CharacterRequests> ask_ahead(const std::filesystem::path& warband_path,
                                                      BackendDeadline deadline = {});

  // As fetch_backend_character and fetch_character_names (character/backend_character.h),
  // with the answer asked ahead when there is one.
  std::optional<std::vector<std::string>> character(const std::string& name, const std::string& guid);
  std::vector<std::string> names(const std::string& guid);

  // Asks for these characters (name, guid) at once, each on a thread of its own, unless
  // they were asked already; character() then takes their answers.
  void ask_characters(const std::vector<std::pair<std::string, std::string>>& who);

  // Whether an answer taken from here was no answer at all (the backend refused or did not
  // answer in time).
  bool unreached() const;

  struct State;

 private:
  explicit CharacterRequests(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace tarvsd
