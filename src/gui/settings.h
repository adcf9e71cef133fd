// The window's stored settings ("ServerUrl", "UserName", "SelectedList",
// "Online", "SelectedTab", "GroupBySection", "DoneCollapsed", "LivePoll") in QSettings under the
// application identifier, and the two-way bindings the window uses on them. The password lives only
// in the secret store (see SecretStore); nothing here ever holds it.
#pragma once

#include <QSettings>
#include <QString>
#include <memory>

#include "base/error.h"

namespace cartly {

class SecretStore;

// Keys and their defaults (a key never written reads as its default).
inline constexpr char kServerUrl[] = "ServerUrl";
inline constexpr char kUserName[] = "UserName";
inline constexpr char kSelectedList[] = "SelectedList";
// Default true: online unless the user chose "Work offline".
inline constexpr char kOnline[] = "Online";
inline constexpr char kSelectedTab[] = "SelectedTab";
// The Items tab's view of current Mealie lists, for every list: open items
// grouped by store section (default true), the Done section folded away
// (default false).
inline constexpr char kGroupBySection[] = "GroupBySection";
inline constexpr char kDoneCollapsed[] = "DoneCollapsed";
// Whether an open window looks for other people's changes every few seconds
// (default true).
inline constexpr char kLivePoll[] = "LivePoll";

// Typed access to the settings file. Reads fail when the file cannot be read
// or parsed, or when a stored value has the wrong kind. Writes of what the
// window shows ("SelectedList", "SelectedTab", "GroupBySection",
// "DoneCollapsed", "LivePoll") are visible at once and reach the disk on a
// writer thread, in order, without the window waiting; a failure there is
// logged. Other writes are flushed to disk at once. UI thread only.
// Takes every permission of the group and of others from `path` (a folder
// when `folder`), when it has any: what the window keeps is for its user
// alone. A failure is logged.
void makeOwnerOnly(const QString& path, bool folder);

// Returns once every write left to the writer thread is on disk.
void finishSettingsWrites();

class Settings {
 public:
  Settings();
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  Result<QString> text(const char* key) const;
  Result<bool> boolean(const char* key, bool defaultValue = false) const;
  Result<int> integer(const char* key, int defaultValue = 0) const;

  Status setText(const char* key, const QString& value);
  Status setBoolean(const char* key, bool value);
  Status setInteger(const char* key, int value);

  // Where the settings live (for diagnostics and tests).
  QString fileName() const { return settings_->fileName(); }

 private:
  Status readable() const;
  // The value of `key`: a write still on its way first, then the file's.
  QVariant stored(const char* key) const;
  Status write(const char* key, const QVariant& value);
  Status flush();
  std::unique_ptr<QSettings> settings_;
};

// A two-way binding to one text setting: reads the stored value when asked,
// writes when set.
class TextBinding {
 public:
  TextBinding(Settings& settings, const char* key) : settings_(settings), key_(key) {}
  Result<QString> get() const { return settings_.text(key_); }
  Status set(const QString& value) { return settings_.setText(key_, value); }

 private:
  Settings& settings_;
  const char* key_;
};

class BoolBinding {
 public:
  BoolBinding(Settings& settings, const char* key, bool defaultValue = false)
      : settings_(settings), key_(key), default_(defaultValue) {}
  Result<bool> get() const { return settings_.boolean(key_, default_); }
  Status set(bool value) { return settings_.setBoolean(key_, value); }

 private:
  Settings& settings_;
  const char* key_;
  bool default_;
};

// The binding to "Password" in the secret store. It starts with a value
// given (the stored one is read in the background and restored once known);
// later reads give that value or the newest one set, and every set is written
// to the secret store in the background, in order.
class SecretBinding {
 public:
  SecretBinding(SecretStore& store, Result<QString> initial)
      : store_(store), value_(std::move(initial)) {}
  Result<QString> get() const { return value_; }
  void set(const QString& value);
  // Takes `value` as what is stored, without writing it.
  void restore(Result<QString> value) { value_ = std::move(value); }

 private:
  SecretStore& store_;
  Result<QString> value_;
};

}  // namespace cartly
