/*
 * Applies one named profile setting to the remote's misbehaviour flags, counters and word sets.
 * The boot loader's settings in `boot` are tried first, then each key of this class; a recognised
 * key returns true even when its value is refused.
 */
#include "CBehaviour.h"

#include "ProfileValues.h"

namespace qor::sim {

namespace {

// A command word as the remote compares it: the first word of a line.
bool ValidWord(const std::string& word) {
  if (word.empty()) return false;
  for (char c : word) {
    if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7F) return false;
  }
  return true;
}

}  // namespace

bool CBehaviour::Set(const std::string& key, const std::string& value, std::string& error) {
  error.clear();
  if (boot.Set(key, value, error)) return true;
  bool* flag = nullptr;
  if (key == "silent") flag = &silent;
  if (key == "no_wakeup") flag = &noWakeUp;
  if (key == "nak_all") flag = &nakAll;
  if (key == "echo") flag = &echo;
  if (key == "startup_nok") flag = &startupNok;
  if (flag != nullptr) {
    // When parsing yields no value the flag keeps its old setting, and `error` carries the reason.
    if (auto v = ParseBool(value, error)) *flag = *v;
    return true;
  }
  if (key == "reply_delay" || key == "split_pause") {
    // Out-of-range or unreadable values leave the field unchanged; only 0 to 60000 ms is taken.
    if (auto v = ParseUnsigned(value, 0, 60000, error)) {
      (key == "reply_delay" ? replyDelayMs : splitPauseMs) = static_cast<std::uint32_t>(*v);
    }
    return true;
  }
  if (key == "drop_sent" || key == "corrupt_sent" || key == "drop_heard" || key == "corrupt_heard") {
    std::uint32_t* every = key == "drop_sent"      ? &dropSentEvery
                           : key == "corrupt_sent" ? &corruptSentEvery
                           : key == "drop_heard"   ? &dropHeardEvery
                                                   : &corruptHeardEvery;
    if (auto v = ParseUnsigned(value, 0, 1000000, error)) *every = static_cast<std::uint32_t>(*v);
    return true;
  }
  if (key == "park_busy") {
    if (auto v = ParseUnsigned(value, 0, 1000000, error)) parkBusy = static_cast<std::uint32_t>(*v);
    return true;
  }
  if (key == "split_pieces") {
    // Fewer than 2 pieces would not split a reply at all, so 2 to 64 is the accepted range.
    if (auto v = ParseUnsigned(value, 2, 64, error)) splitPieces = static_cast<int>(*v);
    return true;
  }
  if (key == "refuse" || key == "ignore") {
    std::set<std::string> words;
    // Repeated words collapse in the set, and the new set replaces the old one rather than adding
    // to it.
    for (const std::string& w : SplitWords(value)) words.insert(w);
    (key == "refuse" ? refuse : ignore) = std::move(words);
    return true;
  }
  if (key == "disconnect_on") {
    const std::string word = Trim(value);
    // A value that trims to nothing is accepted and clears the word, which switches the disconnect
    // off.
    if (!word.empty() && !ValidWord(word)) {
      error = "expected one command word, got '" + value + "'";
    } else {
      disconnectOn = word;
    }
    return true;
  }
  return false;
}

}  // namespace qor::sim
