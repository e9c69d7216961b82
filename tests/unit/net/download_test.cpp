/*
 * Runs download_with_progress against small servers on this computer that misbehave at chosen
 * requests, and checks what ends up on disk, in the error and in the log. A FileServer picks its
 * answer by the request's index, counted from 0, and records the ranges asked for, so the recorded
 * list shows where the downloader resumed or started over. Each test has its own folder, log and
 * partial file. The retry pause and the time-out live in process-wide timings, which the fixture
 * saves before a test and puts back after it.
 */
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <chrono>
#include <stop_token>
#include <thread>

#include "core/app_environment.h"
#include "core/timings.h"
#include "net/download.h"
#include "support/file_server.h"
#include "support/file_size_limit.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {

using test::Answer;
using test::FileServer;

// gtest builds a new object for each test, so no partial file or log carries over from one to the
// next, while timings() outlives the object and has to be restored by hand.
class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before the first change, since TearDown writes this copy back whole.
    saved_ = timings();
    // One millisecond keeps the tests that retry quick; the test of a stop during the pause sets a
    // long one instead.
    timings().download_retry_pause = Ms(1);
  }
  void TearDown() override { timings() = saved_; }
  // Read from disk at each call, so it holds all that the test has logged so far, earlier cases of
  // a loop included.
  std::string log() { return test::read_file(app_environment().log_path()); }

  // The order of these members matters: env and dest are initialised from dir, and on destruction
  // env goes before the folder it was given.
  test::TempDir dir;
  test::ScopedAppEnvironment env{dir.path()};
  std::filesystem::path dest = dir / "file.part_dl";
  Timings saved_;
};

TEST_F(DownloadTest, KnownSizeIsFetchedInEightMiBRangesAfterDeletingALeftover) {
  // 20000000 bytes make two full ranges of 8388608 and a last one of 20000000 - 16777216 = 3222784
  // bytes.
  const std::string data = test::pattern_bytes(20000000);
  FileServer srv(data);
  test::write_file(dest, "leftover from an earlier run");
  std::vector<std::pair<double, std::string>> seen;
  download_with_progress(srv.url(), dest, test::sha256_hex(data), data.size(),
                         [&](double f, const std::string& t) { seen.emplace_back(f, t); });
  EXPECT_EQ(srv.ranges(),
            (std::vector<std::string>{"bytes=0-8388607", "bytes=8388608-16777215", "bytes=16777216-19999999"}));
  EXPECT_TRUE(test::read_file(dest) == data);
  // front() and back() are undefined on an empty vector, so a download without any report has to
  // end the test here.
  ASSERT_FALSE(seen.empty());
  // Megabytes are decimal here, so 20000000 bytes read as 20.0, and the first report comes once
  // some bytes have arrived.
  EXPECT_EQ(seen.front().second, "Downloading... 0.1 / 20.0 MB");
  EXPECT_DOUBLE_EQ(seen.back().first, 1.0);
  EXPECT_EQ(seen.back().second, "Downloading... 20.0 / 20.0 MB");
  EXPECT_NE(log().find("  download OK: 20000000 bytes, sha " + test::sha256_hex(data).substr(0, 16)),
            std::string::npos);
}

TEST_F(DownloadTest, AnAnswerThatIgnoresTheRangeReplacesThePartialFile) {
  const std::string data = test::pattern_bytes(9000000, 7);
  struct Case {
    int full_at;
    std::vector<std::string> ranges;
  };
  // A 200 carries the whole file from byte 0. At request 0 it completes the download at once, so
  // the second range is not asked for. At request 1 the first 8388608 bytes are already on disk:
  // the answer has to overwrite them, since appending would give 8388608 + 9000000 = 17388608
  // bytes.
  for (const Case& c : {Case{0, {"bytes=0-8388607"}}, Case{1, {"bytes=0-8388607", "bytes=8388608-8999999"}}}) {
    FileServer srv(data, "/file", [&](int i) { return i == c.full_at ? Answer::Full200 : Answer::Honour; });
    download_with_progress(srv.url(), dest, test::sha256_hex(data), data.size());
    EXPECT_EQ(srv.ranges(), c.ranges) << "200 at request " << c.full_at;
    EXPECT_TRUE(test::read_file(dest) == data) << "200 at request " << c.full_at;
  }
}

TEST_F(DownloadTest, ACutOrSilentChunkIsAskedForAgainFromTheEndOfTheFile) {
  const std::string data = test::pattern_bytes(9000000, 3);
  timings().download_request_timeout = Ms(1000);  // no progress for a second ends a request
  struct Case {
    Answer broken;
    std::vector<std::string> ranges;
    const char* logged;
  };
  // The cut answer leaves half of its range, 8388608 / 2 = 4194304 bytes, and the next range
  // starts there; a full range from that point would pass the end, so it stops at 8999999. The
  // stalled answer leaves nothing, so the first range is asked for a second time.
  for (const Case& c : {Case{Answer::CutHalf, {"bytes=0-8388607", "bytes=4194304-8999999"}, "; have 4194304 bytes; "},
                        Case{Answer::Stall,
                             {"bytes=0-8388607", "bytes=0-8388607", "bytes=8388608-8999999"},
                             "timed out: no data for 1000 ms"}}) {
    // Only the first request is broken, which leaves the rest of the list to show how the
    // downloader recovers.
    FileServer srv(data, "/file", [&](int i) { return i == 0 ? c.broken : Answer::Honour; });
    download_with_progress(srv.url(), dest, test::sha256_hex(data), data.size());
    EXPECT_EQ(srv.ranges(), c.ranges);
    EXPECT_TRUE(test::read_file(dest) == data);
    EXPECT_NE(log().find(c.logged), std::string::npos) << c.logged;
  }
  EXPECT_NE(log().find("  chunk ERROR (1 consecutive): ConnectionError: "), std::string::npos);
  // The error line ends with the seconds since the download began, one decimal.
  const std::string l = log();
  const auto at = l.find("; have 4194304 bytes; ");
  // With npos the sum at + 22 would wrap round and the text below would be cut from the wrong
  // place.
  ASSERT_NE(at, std::string::npos);
  // 22 is the length of the text searched for, so the tail starts right after it and runs to the
  // end of that line.
  const std::string tail = l.substr(at + 22, l.find('\n', at) - at - 22);
  EXPECT_TRUE(RE2::FullMatch(tail, R"(\d+\.\ds)")) << tail;
}

TEST_F(DownloadTest, UnknownSizeAsksForEverythingAndResumesWithAnOpenRange) {
  const std::string data = test::pattern_bytes(300000, 5);
  FileServer srv(data, "/file", [](int i) { return i == 0 ? Answer::CutHalf : Answer::Honour; });
  int progress_calls = 0;
  // A size of 0 means unknown. The first request then has no Range at all, recorded as "", and
  // after the cut at 300000 / 2 = 150000 bytes the second has a start but no end.
  download_with_progress(srv.url(), dest, test::sha256_hex(data), 0,
                         [&](double, const std::string&) { ++progress_calls; });
  EXPECT_EQ(srv.ranges(), (std::vector<std::string>{"", "bytes=150000-"}));
  EXPECT_TRUE(test::read_file(dest) == data);
  // Without a size there is no fraction to report, so the callback stays unused.
  EXPECT_EQ(progress_calls, 0);
}

// A source that serves another file under the name (last release's archive) would serve it
// again: the next full try goes to the next source, and that source is not asked again.
TEST_F(DownloadTest, ASourceWhoseFileFailsTheDigestIsNotAskedAgain) {
  const std::string data = test::pattern_bytes(100000, 9);
  const std::string want = test::sha256_hex(data);
  // As long as the wanted file, so its length gives nothing away and only the digest can tell the
  // two apart.
  const std::string stale = test::pattern_bytes(100000, 90);
  FileServer first(stale);
  FileServer mirror(data);
  download_with_progress(std::vector<std::string>{first.url(), mirror.url()}, dest, want, data.size());
  EXPECT_EQ(first.ranges().size(), 1u);  // one full download from the stale source
  EXPECT_EQ(mirror.ranges().size(), 1u);
  EXPECT_TRUE(test::read_file(dest) == data);
  const std::string l = log();
  EXPECT_NE(l.find("  not asking " + first.url() + " again in this download"), std::string::npos) << l;
  EXPECT_NE(l.find("  switching download base to " + mirror.url()), std::string::npos) << l;

  // One source that alters the file: asked once, and the download ends.
  FileServer altering(data, "/file", [](int) { return Answer::Altered; });
  std::string altered = data;
  // This has to stay the same change that Answer::Altered makes to the served bytes, because the
  // expected message below quotes the digest of what arrived.
  altered[data.size() / 2] ^= 0x5a;
  try {
    download_with_progress(altering.url(), dest, want, data.size());
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Verification);
    // The message gives the full length beside both digests, each cut to 16 hex digits: the right
    // number of bytes with the wrong sum is what makes it report a change in transit and not a
    // short download.
    EXPECT_EQ(std::string(e.what()),
              "Download failed: no source served a file that matches its digest (ALTERED IN TRANSIT: full 100000 "
              "bytes but sha " +
                  test::sha256_hex(altered).substr(0, 16) + " != expected " + want.substr(0, 16) +
                  " - antivirus / proxy / VPN is modifying the download). See the log: " +
                  app_environment().log_path().string());
  }
  // The default number of attempts would allow more requests, but the only source has been ruled
  // out.
  EXPECT_EQ(altering.ranges().size(), 1u);
  // Bytes that failed the digest must not stay behind under the partial file's name.
  EXPECT_FALSE(std::filesystem::exists(dest));
}

// The partial file is opened once: a link put at its name between two requests is never
// followed, and the download that ends with a link at its name is refused.
TEST_F(DownloadTest, ALinkPutAtThePartialFilesNameIsNeverWrittenThrough) {
  const std::string data = test::pattern_bytes(300000, 16);
  const auto victim = test::write_file(dir / "precious.txt", "the player's own file");
  // The cut at 150000 bytes forces a second request, which is the moment when a downloader that
  // reopened the file by name would follow the link.
  FileServer srv(data, "/file", [](int i) { return i == 0 ? Answer::CutHalf : Answer::Honour; });
  bool swapped = false;
  try {
    // The progress callback runs in the middle of the download, which makes it the place to swap
    // the file. The flag limits this to the first call; a later one would remove the link and put
    // in a new one.
    download_with_progress(srv.url(), dest, test::sha256_hex(data), data.size(), [&](double, const std::string&) {
      if (swapped) return;
      swapped = true;
      std::filesystem::remove(dest);
      std::filesystem::create_symlink(victim, dest);
    });
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Refused);
    EXPECT_NE(std::string(e.what()).find("was replaced while it downloaded"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(swapped);
  // The second range starts at 150000, the bytes written through the open file, and not at the
  // length of the short file behind the link.
  EXPECT_EQ(srv.ranges(), (std::vector<std::string>{"bytes=0-299999", "bytes=150000-299999"}));
  EXPECT_EQ(test::read_file(victim), "the player's own file");
  // symlink_status looks at the link itself. A plain exists(dest) would follow it to the victim,
  // which is still there, and so could not show whether the link was removed.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dest)));
}

TEST_F(DownloadTest, RunsOfFailedRequestsEndTheDownloadAndLeaveNoPartialFile) {
  const std::string data = test::pattern_bytes(1000, 2);
  struct Case {
    Answer answer;
    const char* error;
  };
  // Three ways to fail: an error status, a 206 without a body, and a body that breaks off. Each
  // has its own text in the final error.
  for (const Case& c :
       {Case{Answer::Status500, "HTTPError: HTTP Error 500"},
        Case{Answer::Empty206, "IncompleteRead: no bytes received"}, Case{Answer::CutHalf, "ConnectionError: "}}) {
    FileServer srv(data, "/file", [&](int) { return c.answer; });
    try {
      // The 3 is the number of failures in a row after which the download gives up.
      download_with_progress(srv.url(), dest, test::sha256_hex(data), data.size(), {}, 3);
      FAIL() << c.error;
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Network) << c.error;
      const std::string what = e.what();
      // Finding the text at position 0 with rfind(..., 0) is a prefix test; the reason may go on
      // after the part compared here.
      EXPECT_EQ(what.rfind(std::string("Download failed after 3 consecutive errors (") + c.error, 0), 0u) << what;
      EXPECT_TRUE(what.ends_with("). See the log: " + app_environment().log_path().string())) << what;
    }
    EXPECT_EQ(srv.ranges().size(), 3u) << c.error;
    EXPECT_FALSE(std::filesystem::exists(dest)) << c.error;
  }
  // Each cut delivers half of what was still to come: 500 + 250 + 125 = 875 of 1000 bytes. The
  // bytes gained do not reset the count, so three cuts in a row still end the download.
  EXPECT_NE(log().find("; have 875 bytes; "), std::string::npos);  // the cuts had left bytes behind
}

TEST_F(DownloadTest, ADigestMismatchCountsAmongTheConsecutiveFailures) {
  // An altered file, then a source that fails: the mismatch is the first of the run.
  const std::string data = test::pattern_bytes(1000, 8);
  FileServer altering(data, "/file", [](int) { return Answer::Altered; });
  FileServer failing(data, "/file", [](int) { return Answer::Status500; });
  try {
    // With a limit of 3, the mismatch uses up one failure and moves the download to the second
    // source, which has two requests left before the limit is reached.
    download_with_progress(std::vector<std::string>{altering.url(), failing.url()}, dest, test::sha256_hex(data),
                           data.size(), {}, 3);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Network);  // the last failure's, not the mismatch's
    EXPECT_EQ(std::string(e.what()),
              "Download failed after 3 consecutive errors (HTTPError: HTTP Error 500). See "
              "the log: " +
                  app_environment().log_path().string());
  }
  EXPECT_EQ(altering.ranges().size(), 1u);
  EXPECT_EQ(failing.ranges().size(), 2u);
  const std::string l = log();
  // "have 0 bytes" shows that the altered file was dropped before the next source was asked;
  // resuming after it would have mixed the two.
  EXPECT_NE(l.find("  chunk ERROR (2 consecutive): HTTPError: HTTP Error 500; have 0 bytes; "), std::string::npos) << l;
  EXPECT_NE(l.find("  chunk ERROR (3 consecutive): "), std::string::npos) << l;
}

TEST_F(DownloadTest, ARefusingFirstUrlSwitchesToTheSecondForGood) {
  int refused_port;
  {
    // The server is started only to be given a port. Once it is gone at the end of the block,
    // connections to that port are refused.
    test::LoopbackServer gone;
    gone.start();
    refused_port = gone.port();
  }
  const std::string refused = "http://127.0.0.1:" + std::to_string(refused_port) + "/file";
  const std::string data = test::pattern_bytes(9000000, 4);
  FileServer srv(data);
  download_with_progress(std::vector<std::string>{refused, srv.url()}, dest, test::sha256_hex(data), data.size());
  // 9000000 bytes need two ranges of at most 8388608, and one refused connection is enough to
  // change the source.
  EXPECT_EQ(srv.ranges().size(), 2u);  // both chunks from the second URL
  EXPECT_TRUE(test::read_file(dest) == data);
  const std::string l = log();
  EXPECT_NE(l.find("  chunk ERROR (1 consecutive): ConnectionError: "), std::string::npos);
  EXPECT_NE(l.find("  switching download base to " + srv.url()), std::string::npos);
  // The first source is not returned to after the switch, not even for the second chunk.
  EXPECT_EQ(l.find("switching download base to " + refused), std::string::npos);
}

// The mirror's release files redirect: each range request follows on with its range, and a
// redirect off to plain http elsewhere ends the request before it is taken.
TEST_F(DownloadTest, RedirectsAreFollowedWithTheRangeUnlessTheyLeaveHttps) {
  const std::string data = test::pattern_bytes(9000000, 14);
  // Declared before the mirror, whose handler uses it by reference, so it is destroyed after the
  // mirror.
  FileServer files(data);
  test::LoopbackServer mirror;
  mirror.server().set_keep_alive_timeout(0);
  mirror.server().Get("/release",
                      [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(files.url()); });
  mirror.server().Get(
      "/away", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("http://198.51.100.7/file"); });
  mirror.start();
  download_with_progress(mirror.url("/release"), dest, test::sha256_hex(data), data.size());
  EXPECT_TRUE(test::read_file(dest) == data);
  // Both ranges arrive at the target, so the Range header is carried over the redirect for each
  // chunk and not just for the first.
  EXPECT_EQ(files.ranges(), (std::vector<std::string>{"bytes=0-8388607", "bytes=8388608-8999999"}));
  try {
    // One attempt, so the first refusal ends the download and its reason lands in the error.
    download_with_progress(mirror.url("/away"), dest, test::sha256_hex(data), data.size(), {}, 1);
    FAIL() << "redirect taken";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Network);
    EXPECT_NE(std::string(e.what()).find("(ConnectionError: redirect refused: not https (plain http only to a "
                                         "loopback host): http://198.51.100.7/file)"),
              std::string::npos)
        << e.what();
  }
}

TEST_F(DownloadTest, EveryRequestAsksForTheFileAsStored) {
  // A server that would hand out its compressed copy, ranges counted in compressed bytes.
  const std::string data = test::pattern_bytes(9000000, 12);
  // A known size leads to ranges from the start, an unknown one to a first request without a
  // range; both kinds have to ask for the stored form.
  for (std::uint64_t size : {std::uint64_t{data.size()}, std::uint64_t{0}}) {
    // The cut at the first request forces a resume, and from then on the server compresses for
    // clients that accept it. A resume offset counted in compressed bytes would join the wrong
    // parts of the file.
    FileServer srv(data, "/file", [](int i) { return i == 0 ? Answer::CutHalf : Answer::Gzip; });
    download_with_progress(srv.url(), dest, test::sha256_hex(data), size);
    EXPECT_TRUE(test::read_file(dest) == data) << "size " << size;
    // The expected list takes its length from the recorded one, so the check covers each request
    // without fixing how many there are.
    EXPECT_EQ(srv.encodings(), std::vector<std::string>(srv.encodings().size(), "identity")) << "size " << size;
  }
}

// What is fetched here is unpacked into the game folder or started: it comes over https
// (plain http only from this computer), and never without a digest to check it by.
TEST_F(DownloadTest, PlainHttpElsewhereOrNoDigestFetchesNothing) {
  const std::string data = test::pattern_bytes(5000, 6);
  FileServer srv(data);
  const std::string remote = "http://198.51.100.7/file";
  struct Case {
    std::vector<std::string> urls;
    std::string sha;
    std::string error;
  };
  const std::string see_log = ". See the log: " + app_environment().log_path().string();
  // The first two cases fail on the address, the third on the missing digest although its address
  // is a good one.
  for (const Case& c :
       {Case{{remote}, test::sha256_hex(data), "Download refused: " + remote + " is not an https address"},
        Case{{"ftp://127.0.0.1/file"},
             test::sha256_hex(data),
             "Download refused: ftp://127.0.0.1/file is not an https address"},
        Case{{srv.url()}, "", "Download refused: no SHA-256 digest to check " + srv.url() + " against"}}) {
    // A partial file it could have resumed goes too.
    test::write_file(dest, data.substr(0, 1000));
    try {
      // Resuming is switched on so that the leftover counts as usable; the refusal has to remove
      // it all the same.
      download_with_progress(c.urls, dest, c.sha, data.size(), {}, DOWNLOAD_ATTEMPTS, {.resume = true});
      FAIL() << c.error;
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Refused) << c.error;
      EXPECT_EQ(std::string(e.what()), c.error + see_log);
    }
    EXPECT_FALSE(std::filesystem::exists(dest)) << c.error;
  }
  // The third case names this very server, so an empty list shows that the refusal came before any
  // request.
  EXPECT_TRUE(srv.ranges().empty());
  // A refused address among good ones is dropped, and said so.
  download_with_progress(std::vector<std::string>{remote, srv.url()}, dest, test::sha256_hex(data), data.size());
  EXPECT_TRUE(test::read_file(dest) == data);
  EXPECT_NE(log().find("  download URL refused (not https; plain http only to a loopback host): " + remote),
            std::string::npos);
}

TEST_F(DownloadTest, NothingIsWrittenPastTheRangeTheSizeOrTheCap) {
  const std::string data = test::pattern_bytes(1000000, 13);
  const std::string sha = test::sha256_hex(data);
  struct Case {
    const char* name;
    Answer first;        // the answer to the first request; later ones honour the range
    std::uint64_t size;  // 0: unknown
    bool completes;
    std::vector<std::string> ranges;
    std::string logged;
  };
  // In the first case the range is already complete when the extra bytes show up, so the digest
  // passes and no second request follows. In the second the announced length ends the answer with
  // 0 bytes written, and the same range is asked for again. In the last the first answer fills the
  // file up to the cap of 300000, and the second, starting at 300000, has no room left and ends
  // the download.
  const Case cases[] = {
      // The range's bytes are kept; the answer counts as a failure of its source.
      {"206, ten times the range",
       Answer::Overlong206,
       data.size(),
       true,
       {"bytes=0-999999"},
       "(1 consecutive): OverlongAnswer: the answer runs past the 1000000 bytes asked for; have 1000000 bytes; "},
      // The announced length alone is enough to refuse it, before any byte.
      {"206, ten times announced",
       Answer::Overlong206Announced,
       data.size(),
       true,
       {"bytes=0-999999", "bytes=0-999999"},
       "(1 consecutive): OverlongAnswer: the answer runs past the 1000000 bytes asked for; have 0 bytes; "},
      // The whole file then more: it stops at the announced size, and the digest decides.
      {"200, endless, size known",
       Answer::Endless200,
       data.size(),
       true,
       {"bytes=0-999999"},
       "  download OK: 1000000 bytes"},
      // Without a size nothing says where the file ends: the cap does.
      {"200, endless, size unknown",
       Answer::Endless200,
       0,
       false,
       {"", "bytes=300000-"},
       "(2 consecutive): OverlongAnswer: the answer runs past the 300000 bytes asked for; have 300000 bytes; "},
  };
  for (const Case& c : cases) {
    // With an unknown size each request gets the endless answer, so no honest one can rescue the
    // download; otherwise only the first request does.
    FileServer srv(data, "/file", [&](int i) { return i == 0 || !c.size ? c.first : Answer::Honour; });
    // The cases share one log, so the search below starts where this case began and cannot match a
    // line of an earlier one.
    const std::size_t logged_before = log().size();
    try {
      // Two attempts let a single failure recover and make a second one in a row final.
      download_with_progress(srv.url(), dest, sha, c.size, {}, 2, {.unknown_size_cap = 300000});
      EXPECT_TRUE(c.completes) << c.name;
      EXPECT_TRUE(test::read_file(dest) == data) << c.name;
    } catch (const Error& e) {
      EXPECT_FALSE(c.completes) << c.name << ": " << e.what();
      EXPECT_FALSE(std::filesystem::exists(dest)) << c.name;
    }
    EXPECT_EQ(srv.ranges(), c.ranges) << c.name;
    EXPECT_NE(log().find(c.logged, logged_before), std::string::npos) << c.name << "\n" << log().substr(logged_before);
  }
}

TEST_F(DownloadTest, BytesWrittenButNotHashedAreVerifiedFromTheFile) {
  // The disk fills up half-way through a write: part of that block is on disk, unhashed.
  // The space is back by the next request, which resumes after those bytes.
  if (!test::FileSizeLimit::supported()) GTEST_SKIP() << "no file size cap on this system";
  const std::string data = test::pattern_bytes(200000, 10);
  // Half of the 200000 bytes fit, so the write that crosses 100000 is cut short.
  test::FileSizeLimit full_disk(100000);
  FileServer srv(data, "/file", [&](int i) {
    // Index 1 is the second request; the space has to be back before its answer is written.
    if (i == 1) full_disk.lift();
    return Answer::Honour;
  });
  download_with_progress(srv.url(), dest, test::sha256_hex(data), data.size());
  // Lifts the cap even if no second request came to do it, so that it does not outlast the
  // download.
  full_disk.lift();
  // The resume point is what the file holds, 100000 bytes, the part of the failed write included.
  EXPECT_EQ(srv.ranges(), (std::vector<std::string>{"bytes=0-199999", "bytes=100000-199999"}));
  EXPECT_TRUE(test::read_file(dest) == data);
  EXPECT_NE(log().find("; have 100000 bytes; "), std::string::npos);
  // A digest built only from blocks that were written whole would lack those bytes and fail here,
  // although the file is right.
  EXPECT_EQ(log().find("download FAIL"), std::string::npos);
}

TEST_F(DownloadTest, AStopKeepsThePartialFileAndTheNextDownloadResumesFromIt) {
  const std::string data = test::pattern_bytes(9000000, 13);
  const std::string digest = test::sha256_hex(data);
  FileServer srv(data);
  std::stop_source stop;
  try {
    // The player stops it once the first megabyte is on disk.
    download_with_progress(srv.url(), dest, digest, data.size(),
                           [&](double f, const std::string&) {
                             // The callback gets a fraction of the whole, so it is multiplied by
                             // the size to get bytes back; with 9000000 bytes the stop comes from
                             // about 0.111 on.
                             if (f * static_cast<double>(data.size()) >= 1e6) stop.request_stop();
                           },
                           DOWNLOAD_ATTEMPTS, {.stop = stop.get_token(), .resume = true});
    FAIL() << "not stopped";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Cancelled);
  }
  const std::uint64_t kept = std::filesystem::file_size(dest);
  // The reported bytes are on disk by the time of the stop, hence the lower bound. The upper one
  // shows that the stop took effect within the first range of 8388608 bytes and did not wait for
  // its end.
  EXPECT_GE(kept, 1000000u);
  EXPECT_LT(kept, 8388608u);
  EXPECT_TRUE(data.compare(0, kept, test::read_file(dest)) == 0);
  // A stop is no failure: nothing is logged as one, so nothing was retried.
  EXPECT_EQ(log().find("aborted"), std::string::npos) << log();
  // The same server serves both downloads, so this count is also the index of the first request of
  // the second one.
  const std::size_t asked = srv.ranges().size();

  download_with_progress(srv.url(), dest, digest, data.size(), {}, DOWNLOAD_ATTEMPTS, {.resume = true});
  // Guards the index below: without a new request, ranges()[asked] would read past the end.
  ASSERT_GT(srv.ranges().size(), asked);
  // At least 1000000 bytes were kept, so a full range from there would pass the end of the file,
  // and the range stops at the last byte, 8999999.
  EXPECT_EQ(srv.ranges()[asked], "bytes=" + std::to_string(kept) + "-8999999");
  EXPECT_TRUE(test::read_file(dest) == data);
  EXPECT_NE(log().find("  resuming download at " + std::to_string(kept) + " bytes"), std::string::npos);
}

TEST_F(DownloadTest, OnlyAPartialFileTheDigestCanJudgeIsResumed) {
  const std::string data = test::pattern_bytes(300000, 14);
  const std::string digest = test::sha256_hex(data);
  struct Case {
    const char* name;
    std::string leftover;
    std::uint64_t size;  // 0: unknown
    bool resume;
    std::vector<std::string> ranges;
  };
  const std::string head = data.substr(0, 100000);
  // A leftover is used only if resuming is asked for, the size is known and the leftover is not
  // longer than that. Otherwise it is dropped: the one with "tail" has 300004 bytes for a file of
  // 300000, so the download starts at byte 0.
  const Case cases[] = {
      {"resumed", head, data.size(), true, {"bytes=100000-299999"}},
      {"not asked to resume", head, data.size(), false, {"bytes=0-299999"}},
      {"no size to measure it by", head, 0, true, {""}},
      {"longer than the file", data + "tail", data.size(), true, {"bytes=0-299999"}},
      // Someone else's bytes: the digest refuses the whole, which is then fetched from 0.
      {"wrong bytes", std::string(100000, 'x'), data.size(), true, {"bytes=100000-299999", "bytes=0-299999"}},
  };
  for (const Case& c : cases) {
    FileServer srv(data);
    test::write_file(dest, c.leftover);
    // The same digest is passed in all cases, so even a resumed file is judged as a whole and not
    // only by its new part.
    download_with_progress(srv.url(), dest, digest, c.size, {}, DOWNLOAD_ATTEMPTS, {.resume = c.resume});
    EXPECT_EQ(srv.ranges(), c.ranges) << c.name;
    EXPECT_TRUE(test::read_file(dest) == data) << c.name;
  }
}

TEST_F(DownloadTest, AStopEndsThePauseAfterAFailure) {
  timings().download_retry_pause = Ms(600000);  // a test that waited it out would time out
  const std::string data = test::pattern_bytes(1000, 15);
  FileServer srv(data, "/file", [](int) { return Answer::Status500; });
  std::stop_source stop;
  // Waits until the server has recorded a request, so that the stop comes after the download has
  // begun and not before.
  std::thread stopper([&] {
    while (srv.ranges().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop.request_stop();
  });
  try {
    download_with_progress(srv.url(), dest, test::sha256_hex(data), data.size(), {}, DOWNLOAD_ATTEMPTS,
                           {.stop = stop.get_token()});
    FAIL() << "not stopped";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Cancelled);
  }
  // A thread has to be joined before its object is destroyed, or the program terminates.
  stopper.join();
  // The stop ended the wait itself; a pause that merely ran shorter would have led to a second
  // request.
  EXPECT_EQ(srv.ranges().size(), 1u);
}

}  // namespace
}  // namespace tarvsd
