#pragma once
// Every long wait of the launcher, in one place. Defaults are the product's values; tests
// shorten them so whole sequences run in milliseconds.
#include <chrono>

namespace tarvsd {

using Ms = std::chrono::milliseconds;

struct Timings {
  Ms steam_wait_deadline{90000};
  Ms steam_poll_interval{1500};
  Ms steam_settle{8000};
  int early_exit_checks = 20;
  Ms early_exit_interval{500};
  // A game that Steam starts is looked for this long, this often, until it shows up.
  Ms game_appear_deadline{120000};
  Ms game_follow_interval{500};
  int auto_click_searches = 40;
  Ms auto_click_interval{250};
  Ms auto_click_pause{500};
  Ms download_retry_pause{1500};
  Ms download_request_timeout{30000};
  // The most one range request of a download may take (8 MiB at about 14 KB/s): a source
  // that trickles ends there, and the download goes on from what arrived.
  Ms download_request_total{600000};
  Ms server_poll_interval{20000};
  Ms presence_pass{8000};
  Ms character_request_timeout{6000};
  // The network wait of one Play click: the module check's sources and the backend's
  // character requests all end by this long after the check starts, and Play goes on.
  Ms play_network_deadline{6000};
  // The module check asks its next source when the one before has failed or has not
  // answered after this long; the answer still follows their order.
  Ms module_source_head_start{1000};
  // Play asks the module sources again only when their last answer (the start-up check's)
  // is older than this; a release published meanwhile is seen by the next Play after it.
  Ms module_manifest_reuse{60000};
  // How long a client of the local armor service may take to send its request.
  Ms armor_request_timeout{1000};
  Ms market_items_timeout{15000};
  Ms market_picture_timeout{12000};
  Ms auto_update_bar_hide{4000};  // the bar after a successful automatic patch update
  // A copy the launcher started itself waits this long for the launcher before it to end.
  Ms takeover_wait{30000};
  // After a self-update the old build waits this long for the new one to say its window is up.
  Ms self_update_start_wait{30000};
  // A second start waits this long for the running launcher to confirm it came forward.
  Ms raise_answer_wait{5000};
  // The image library is checked this long after the window appeared.
  Ms image_library_check{500};
  // An activity that runs longer than this is offered a Cancel link.
  Ms cancel_offer_delay{1000};
  // Closing waits at most this long for the stopped activities to end.
  Ms quit_wait{3000};
};

// The timings of this run; tests replace them before starting the code under test.
Timings& timings();

}  // namespace tarvsd
