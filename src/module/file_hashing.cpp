#include "module/file_hashing.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <numeric>
#include <thread>

#include "core/error.h"
#include "net/download.h"
#include "platform/sha256.h"

namespace tarvsd {
namespace {

constexpr auto REPORT_EVERY = std::chrono::milliseconds(100);

// Nothing when the file cannot be read, or when a stop abandoned it.
std::optional<std::string> hash_one(const std::filesystem::path& path, std::vector<char>& buffer,
                                    const std::stop_token& stop) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  platform::Sha256 digest;
  while (in) {
    if (stop.stop_requested()) return std::nullopt;
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.gcount() > 0) digest.update(buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) return std::nullopt;
  return digest.hex_digest();
}

}  // namespace

unsigned hashing_threads() { return std::max(1u, std::thread::hardware_concurrency()); }

std::vector<std::optional<std::string>> hash_files(const std::vector<FileToHash>& files, const HashProgress& progress,
                                                   std::stop_token stop, unsigned threads) {
  const std::size_t total = files.size();
  std::vector<std::optional<std::string>> digests(total);
  // Largest first; equal sizes keep their order.
  std::vector<std::size_t> order(total);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return files[a].size_hint > files[b].size_hint; });

  if (threads == 0) threads = hashing_threads();
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(total, 1)));
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t done = 0;
  unsigned running = threads;
  std::exception_ptr failure;

  auto work = [&] {
    try {
      std::vector<char> buffer(HASH_BLOCK_BYTES);
      for (std::size_t i; !stop.stop_requested() && (i = next.fetch_add(1)) < total;) {
        // Each worker writes only its own slots; the join below publishes them.
        digests[order[i]] = hash_one(files[order[i]].path, buffer, stop);
        std::lock_guard lock(mutex);
        ++done;
      }
    } catch (...) {  // no SHA-256, no memory: the caller hears it
      std::lock_guard lock(mutex);
      if (!failure) failure = std::current_exception();
    }
    std::lock_guard lock(mutex);
    --running;
    changed.notify_all();
  };
  std::vector<std::thread> workers;
  workers.reserve(threads);
  try {
    for (unsigned t = 0; t < threads; ++t) workers.emplace_back(work);
  } catch (...) {  // no thread to be had: the ones started end at once
    next.store(total);
    for (auto& w : workers) w.join();
    throw;
  }

  // This thread reports, and sees a stop even while every worker is inside a large file.
  {
    std::unique_lock lock(mutex);
    while (running > 0) {
      changed.wait_for(lock, REPORT_EVERY, [&] { return running == 0; });
      if (failure) next.store(total);
      if (progress && running > 0) {
        const std::size_t now = done;
        lock.unlock();
        progress(now, total);
        lock.lock();
      }
    }
  }
  for (auto& w : workers) w.join();
  if (failure) std::rethrow_exception(failure);
  if (stop.stop_requested()) throw Error(ErrorKind::Cancelled, "Cancelled.");
  if (progress) progress(total, total);
  return digests;
}

}  // namespace tarvsd
