#pragma once
// The device copy of the ledger, read and saved on the file threads: the SQLite work for
// a large ledger takes a good part of a second, too long for the engine thread.

#include <filesystem>
#include <memory>
#include <optional>

#include <boost/asio/any_io_executor.hpp>

#include "core/ledger_snapshot.h"
#include "vault/device_state.h"
#include "vault/storage_backend.h"

namespace fendix {

class DeviceCopy {
 public:
  // Answers come back on `answerTo` (the engine thread).
  DeviceCopy(boost::asio::any_io_executor answerTo, std::filesystem::path folder);
  // Waits for every operation already asked, so none of them answers after its owner
  // (and the engine behind it) is gone, and the last save reaches the disk.
  ~DeviceCopy();
  DeviceCopy(const DeviceCopy&) = delete;
  DeviceCopy& operator=(const DeviceCopy&) = delete;

  // None when nothing is stored; fails when the database cannot be opened or read.
  Task<std::optional<LedgerSnapshot>> load() const;
  // DeviceCache::setAside, after every operation asked before it.
  Task<std::filesystem::path> setAside(std::string stamp) const;
  // DeviceCache::firstScreen; asked before load, it answers before the ledger is read.
  Task<std::optional<FirstScreen>> firstScreen() const;
  // Takes the snapshot's text at once and saves it on the file threads, one operation
  // at a time, in the order asked. A save that a newer one has overtaken is skipped, so
  // a burst of changes costs one write. Fails with the save's error.
  Task<void> save(const LedgerSnapshot& snapshot) const;
  // The same, for when nobody waits: a failure is dropped.
  void saveLater(const LedgerSnapshot& snapshot) const;
  // The same with only what changed since the previous save (DeviceCache::save). When the
  // rows stored do not take them, nothing is written and wholeCopyNeeded says so once: the
  // caller's next save must be a whole one. A save is skipped only when a whole save asked
  // later overtakes it.
  Task<void> save(CacheChanges changes) const;
  void saveLater(CacheChanges changes) const;
  bool wholeCopyNeeded() const;

  struct Queue;

 private:
  std::shared_ptr<Queue> queue_;
};

}  // namespace fendix
