#include "character/character_requests.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "character/armor_pass.h"
#include "character/profile_prefetch.h"
#include "character/rgl_log_identity.h"
#include "core/app_environment.h"
#include "core/settings.h"
#include "game/game_copy.h"
#include "platform/environment.h"

namespace tarvsd {

struct CharacterRequests::State {
  std::mutex mutex;
  std::condition_variable changed;
  // Set once the first requests are listed: until then nobody can tell what is asked ahead.
  bool planned = true;
  // Every request asked ahead; empty until its answer is in.
  std::map<std::string, std::optional<BackendAnswer>> answers;
  // Every request, asked ahead or when needed, has ended by then (one Play click's wait).
  BackendDeadline deadline;
  // A request got no answer at all.
  bool unreached = false;
};

namespace {

using State = CharacterRequests::State;

std::string load_key(const std::string& name, const std::string& guid) { return "load\n" + name + "\n" + guid; }
std::string names_key(const std::string& guid) { return "names\n" + guid; }

// One request asked ahead, and what it leads to once answered.
struct Ask {
  std::string key;
  std::function<BackendAnswer()> request;
  std::function<std::vector<Ask>(const BackendAnswer&)> then{};
};

Ask load_ask(const std::string& name, const std::string& guid, BackendDeadline deadline) {
  return {load_key(name, guid), [name, guid, deadline] { return request_backend_character(name, guid, deadline); }};
}

// The account's names, then its first characters together: the roster of the armor pass.
Ask names_ask(const std::string& guid, BackendDeadline deadline) {
  return {names_key(guid), [guid, deadline] { return request_character_names(guid, deadline); },
          [guid, deadline](const BackendAnswer& answer) {
            std::vector<Ask> loads;
            if (!answer.body) return loads;
            const std::vector<std::string> names = parse_character_names(*answer.body);
            for (std::size_t i = 0; i < names.size() && i < ROSTER_MAX; ++i)
              loads.push_back(load_ask(names[i], guid, deadline));
            return loads;
          }};
}

// What the armor pass and the prefetch will ask first, from the settings and game log as
// they are now. Settings they will refuse add nothing: they ask nothing either.
std::vector<Ask> first_asks(const std::filesystem::path& warband_path, BackendDeadline deadline) {
  std::vector<Ask> asks;
  const Json cfg = load_config_file(app_environment().settings_path());
  try {
    LogIdentity log_identity;
    try {
      log_identity = read_rgl_log_identity(rgl_log_file(describe_game_copy(warband_path)));
    } catch (const std::exception&) {
      // The pass logs it when it reads the log itself, and goes on without it as here.
    }
    const std::vector<Identity> candidates = armor_candidates(cfg, log_identity);
    auto with_guid =
        std::find_if(candidates.begin(), candidates.end(), [](const Identity& c) { return !c.second.empty(); });
    // The roster of the first account; without any GUID, the one character it names.
    if (with_guid != candidates.end()) asks.push_back(names_ask(with_guid->second, deadline));
    else if (!candidates.empty()) asks.push_back(load_ask(candidates.front().first, "", deadline));
  } catch (const std::exception&) {
  }
  try {
    for (const auto& [name, guid] : prefetch_requests(cfg)) asks.push_back(load_ask(name, guid, deadline));
  } catch (const std::exception&) {
  }
  return asks;
}

BackendAnswer guarded(const Ask& ask) {
  try {
    return ask.request();
  } catch (const std::exception& e) {
    return {std::nullopt, e.what()};
  }
}

void start(const std::shared_ptr<State>& state, Ask ask);

// Asks, notes the answer, and starts what it leads to; whoever waits for it gets an answer
// whatever happens.
void run(const std::shared_ptr<State>& state, const Ask& ask) {
  BackendAnswer answer = guarded(ask);
  std::vector<Ask> next;
  if (ask.then) {
    try {
      next = ask.then(answer);
    } catch (const std::exception&) {
      // An answer the pass will not read either: nothing follows from it.
    }
  }
  std::vector<Ask> started;
  {
    std::lock_guard lock(state->mutex);
    // Listed before the answer is out, so whoever reads the answer finds them asked.
    for (auto& n : next)
      if (state->answers.emplace(n.key, std::nullopt).second) started.push_back(std::move(n));
    state->answers[ask.key] = std::move(answer);
  }
  state->changed.notify_all();
  for (auto& n : started) start(state, std::move(n));
}

void start(const std::shared_ptr<State>& state, Ask ask) {
  try {
    std::thread([state, ask] {
      platform::set_thread_name("tarvsd-character");
      run(state, ask);
    }).detach();
  } catch (const std::system_error&) {
    run(state, ask);  // no thread to be had: asked here instead
  }
}

BackendAnswer answer_of(State& state, const std::string& key, const std::function<BackendAnswer()>& request) {
  {
    std::unique_lock lock(state.mutex);
    state.changed.wait(lock, [&state] { return state.planned; });
    if (auto it = state.answers.find(key); it != state.answers.end()) {
      state.changed.wait(lock, [&it] { return it->second.has_value(); });
      state.unreached = state.unreached || it->second->unreached;
      return *it->second;
    }
  }
  BackendAnswer answer = request();
  std::lock_guard lock(state.mutex);
  state.unreached = state.unreached || answer.unreached;
  return answer;
}

// Lists the asks not listed yet and starts them.
void start_new(const std::shared_ptr<State>& state, std::vector<Ask> asks) {
  std::vector<Ask> started;
  {
    std::lock_guard lock(state->mutex);
    for (auto& a : asks)
      if (state->answers.emplace(a.key, std::nullopt).second) started.push_back(std::move(a));
  }
  for (auto& a : started) start(state, std::move(a));
}

}  // namespace

CharacterRequests::CharacterRequests() : state_(std::make_shared<State>()) {}

std::shared_ptr<CharacterRequests> CharacterRequests::ask_ahead(const std::filesystem::path& warband_path,
                                                                BackendDeadline deadline) {
  auto state = std::make_shared<State>();
  state->planned = false;
  state->deadline = deadline;
  auto plan = [state, warband_path, deadline] {
    std::vector<Ask> asks;
    try {
      asks = first_asks(warband_path, deadline);
    } catch (const std::exception&) {
    }
    std::vector<Ask> started;
    {
      std::lock_guard lock(state->mutex);
      for (auto& a : asks)
        if (state->answers.emplace(a.key, std::nullopt).second) started.push_back(std::move(a));
      state->planned = true;
    }
    state->changed.notify_all();
    for (auto& a : started) start(state, std::move(a));
  };
  try {
    std::thread([plan] {
      platform::set_thread_name("tarvsd-character");
      plan();
    }).detach();
  } catch (const std::system_error&) {
    std::lock_guard lock(state->mutex);
    state->planned = true;  // nothing asked ahead: every answer is asked when needed
  }
  return std::shared_ptr<CharacterRequests>(new CharacterRequests(state));
}

std::optional<std::vector<std::string>> CharacterRequests::character(const std::string& name, const std::string& guid) {
  return backend_character_from(answer_of(*state_, load_key(name, guid),
                                          [&] { return request_backend_character(name, guid, state_->deadline); }));
}

std::vector<std::string> CharacterRequests::names(const std::string& guid) {
  if (guid.empty()) return {};
  return character_names_from(
      answer_of(*state_, names_key(guid), [&] { return request_character_names(guid, state_->deadline); }));
}

void CharacterRequests::ask_characters(const std::vector<std::pair<std::string, std::string>>& who) {
  std::vector<Ask> asks;
  for (const auto& [name, guid] : who) asks.push_back(load_ask(name, guid, state_->deadline));
  start_new(state_, std::move(asks));
}

bool CharacterRequests::unreached() const {
  std::lock_guard lock(state_->mutex);
  return state_->unreached;
}

}  // namespace tarvsd
