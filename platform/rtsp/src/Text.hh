// Small text helpers the library's units share (one definition, so the units may be compiled
// together in one batch).
#pragma once

#include <cctype>
#include <string>

namespace rtsp::text {

inline std::string lower(std::string s) {
  for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Every kind of white space off both ends (SDP lines and their attributes).
inline std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// A header line's linear white space (spaces and tabs) off both ends and a line end's CR off the
// right; anything else stays part of the value.
inline std::string trimHeader(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return s.substr(a, b - a);
}

}  // namespace rtsp::text
