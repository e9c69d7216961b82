#include "market/picture_loader.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_set>

#include <fmt/format.h>

#include "art/picture_scale.h"
#include "platform/file_removal.h"

namespace tarvsd {
namespace fs = std::filesystem;
namespace {

fs::path make_private_dir() {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) return {};
  std::random_device random;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const fs::path dir = base / fmt::format("tarvsd-pictures-{:08x}{:08x}", random(), random());
    if (fs::create_directory(dir, ec) && !ec) return dir;
  }
  return {};  // memory only
}

int default_decodes(const PictureLoaderOptions& o) {
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return std::clamp(o.max_decodes > 0 ? o.max_decodes : cores, 1, std::max(1, o.max_downloads));
}

// At most `limit` holders at once, the others wait: a counter under its own lock, not a
// std::counting_semaphore, whose waits can miss their wake-up in the Windows build.
class Gate {
 public:
  explicit Gate(int limit) : limit_(limit) {}
  // Held from construction to destruction.
  class Pass {
   public:
    explicit Pass(Gate& gate) : gate_(gate) {
      std::unique_lock lock(gate_.mutex_);
      gate_.free_.wait(lock, [this] { return gate_.inside_ < gate_.limit_; });
      ++gate_.inside_;
    }
    ~Pass() {
      {
        std::lock_guard lock(gate_.mutex_);
        --gate_.inside_;
      }
      gate_.free_.notify_one();
    }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

   private:
    Gate& gate_;
  };

 private:
  const int limit_;
  int inside_ = 0;
  std::mutex mutex_;
  std::condition_variable free_;
};

}  // namespace

struct PictureLoader::State {
  State(PictureDecoder d, PictureReport r, PictureLoaderOptions o)
      : decode(std::move(d)),
        report(std::move(r)),
        options(o),
        dir(o.disk_cache ? make_private_dir() : fs::path()),
        cache(o.memory_budget, dir),
        decode_gate(default_decodes(o)) {}
  ~State() { remove_dir(); }
  void remove_dir() {
    std::error_code ec;
    if (!dir.empty()) platform::remove_tree(dir, ec);
  }

  const PictureDecoder decode;
  const PictureReport report;
  const PictureLoaderOptions options;
  const fs::path dir;
  PictureCache cache;
  Gate decode_gate;  // how many pictures are decoded at once

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> queue;
  std::unordered_set<std::string> pending;  // queued or running
  int workers = 0;
  int idle = 0;
  int running = 0;
  bool closed = false;
  // Held while a report runs; the loader's destructor takes it, so no report outlives it.
  std::mutex report_mutex;

  Picture produce(const std::string& url) {
    PictureDownload download = download_picture(url, options.max_download_bytes);
    if (!download.bytes) return nullptr;
    const Gate::Pass decoding(decode_gate);
    try {
      std::optional<RgbaImage> full = decode(*download.bytes);
      download.bytes.reset();
      if (!full) return nullptr;
      std::optional<RgbaImage> thumb = shrink_to_fit(*full, options.thumbnail, options.thumbnail);
      if (!thumb) return nullptr;
      return std::make_shared<const RgbaImage>(std::move(*thumb));
    } catch (const std::exception&) {
      return nullptr;  // out of memory or a decoder failure: no picture this time
    }
  }

  static void work(const std::shared_ptr<State>& self) {
    for (;;) {
      std::string url;
      {
        std::unique_lock lock(self->mutex);
        ++self->idle;
        self->changed.wait(lock, [&] { return self->closed || !self->queue.empty(); });
        --self->idle;
        if (self->closed) {
          --self->workers;
          return;
        }
        url = std::move(self->queue.front());
        self->queue.pop_front();
        ++self->running;
      }
      Picture picture = self->produce(url);
      if (picture) self->cache.put(url, picture);
      {
        // A failed picture may be asked for again as soon as it is reported.
        std::lock_guard lock(self->mutex);
        self->pending.erase(url);
      }
      {
        std::lock_guard report_lock(self->report_mutex);
        bool closed;
        {
          std::lock_guard lock(self->mutex);
          closed = self->closed;
        }
        if (!closed && self->report) self->report(PictureResult{url, picture});
      }
      std::lock_guard lock(self->mutex);
      --self->running;
      self->changed.notify_all();
    }
  }
};

PictureLoader::PictureLoader(PictureDecoder decode, PictureReport report, PictureLoaderOptions options)
    : state_(std::make_shared<State>(std::move(decode), std::move(report), options)) {}

PictureLoader::~PictureLoader() {
  std::lock_guard report_lock(state_->report_mutex);
  std::lock_guard lock(state_->mutex);
  state_->closed = true;
  state_->queue.clear();
  state_->changed.notify_all();
  // With no download running nothing writes there any more; otherwise the last one to
  // end removes it.
  if (state_->running == 0) state_->remove_dir();
}

Picture PictureLoader::cached(const std::string& url) { return state_->cache.find(url); }

void PictureLoader::request(const std::string& url) {
  if (url.empty()) return;
  if (state_->cache.find(url)) return;
  std::lock_guard lock(state_->mutex);
  if (state_->closed || !state_->pending.insert(url).second) return;
  state_->queue.push_back(url);
  if (static_cast<int>(state_->queue.size()) > state_->idle && state_->workers < state_->options.max_downloads) {
    ++state_->workers;
    std::thread([self = state_] { State::work(self); }).detach();
  }
  state_->changed.notify_all();  // workers and wait_idle share the condition
}

bool PictureLoader::wait_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit, [&] { return state_->queue.empty() && state_->running == 0; });
}

const fs::path& PictureLoader::disk_dir() const { return state_->dir; }

}  // namespace tarvsd
