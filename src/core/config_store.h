// The configuration store: the user's settings and their file. Every process
// opens its own store on the same file; a store reloads the file when its
// modification time moves and writes it whole (atomically) on every change.
#pragma once

#include <filesystem>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/records.h"

namespace lumenveil::config {

// A fresh default record (new maps and list on every call), with the pool and
// per-saver parameter values derived from the built-in catalogue.
AppConfig DefaultConfig();

// $XDG_CONFIG_HOME/lumenveil/config.json when XDG_CONFIG_HOME is absolute,
// else $HOME/.config/lumenveil/config.json (relative when HOME is empty).
std::string DefaultConfigPath();

class Manager {
 public:
  // Builds the store with the defaults, then loads `path` (empty: the default
  // path). A failed load leaves the defaults in place; the error is always
  // none and exists for the caller's guard only.
  static Result<std::unique_ptr<Manager>> NewManager(std::string path);

  // Reloads the file: a missing file is created from the current settings;
  // an unreadable or invalid one is reported and changes nothing.
  Status Load();
  // The current settings, reloaded first when another process rewrote the file.
  AppConfig Get();
  // Replaces the settings (null per-monitor maps become empty; a null
  // SaverParams keeps the stored values) and writes the file.
  Status Update(AppConfig config);
  // Replaces one saver's whole parameter entry and writes the file.
  Status SetSaverParams(const std::string& saverId, ParamValues values);
  // Sets one saver's entry to the given parameters' defaults, writes the file
  // (a write error is ignored) and returns the new entry.
  ParamValues ResetSaverParams(const std::string& saverId, const std::vector<SaverParam>& params);

  const std::string& Path() const { return configPath_; }
  // shuffle.json beside the configuration file.
  std::string ShufflePath() const;

 private:
  explicit Manager(std::string path);
  Status loadLocked();
  Status saveLocked();

  mutable std::shared_mutex mu_;  // guards lastMod_ and cfg_
  const std::string configPath_;
  std::filesystem::file_time_type lastMod_{};
  AppConfig cfg_;
};

}  // namespace lumenveil::config
