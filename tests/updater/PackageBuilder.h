// Test packages written byte by byte from the documented layout, without the
// code under test, so that a layout fault in the reader shows.
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

struct RawEntry {
  RawEntry(std::string models_, std::uint32_t kind_, std::string version_, std::string limit_,
           std::string data_)
      : models(std::move(models_)),
        kind(kind_),
        version(std::move(version_)),
        limit(std::move(limit_)),
        data(std::move(data_)) {}

  std::string models;  // up to 20 bytes; 20 leave no NUL
  std::uint32_t kind = 0;
  std::string version;
  std::string limit;
  std::string data;
  std::optional<std::uint32_t> size;    // default: data.size()
  std::optional<std::uint32_t> offset;  // default: where the data was placed
};

inline void PutLe32(std::string& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(value >> (8 * i));
}

inline void PutText(std::string& out, std::size_t at, const std::string& text) {
  if (text.size() > 20) throw std::invalid_argument("field text longer than 20 bytes: " + text);
  out.replace(at, text.size(), text);
}

// prefix | data of each entry, in entry order | table | count
inline std::string BuildPackage(const std::string& prefix, const std::vector<RawEntry>& entries,
                                std::optional<std::uint32_t> count = std::nullopt) {
  std::string out = prefix;
  std::vector<std::uint32_t> offsets;
  for (const RawEntry& e : entries) {
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    out += e.data;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const RawEntry& e = entries[i];
    std::string raw(72, '\0');
    PutText(raw, 0, e.models);
    PutLe32(raw, 20, e.size.value_or(static_cast<std::uint32_t>(e.data.size())));
    PutLe32(raw, 24, e.offset.value_or(offsets[i]));
    PutText(raw, 28, e.version);
    PutText(raw, 48, e.limit);
    PutLe32(raw, 68, e.kind);
    out += raw;
  }
  std::string countBytes(4, '\0');
  PutLe32(countBytes, 0, count.value_or(static_cast<std::uint32_t>(entries.size())));
  return out + countBytes;
}

// Bytes that differ from position to position, so that a copy from the wrong
// place or of the wrong length shows.
inline std::string PatternBytes(std::size_t size, unsigned seed) {
  std::string out(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (char& c : out) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return out;
}

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}
