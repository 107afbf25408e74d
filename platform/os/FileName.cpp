#include "platform/os/FileName.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "platform/os/OsError.h"

namespace os {

namespace {

// Decodes UTF-8 into characters; a byte that does not start a valid sequence stands for
// itself (mapped above the Unicode range) so that such names still compare exactly.
std::u32string Decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    bool ok = extra >= 0 && i + static_cast<size_t>(extra) < s.size();
    for (int k = 1; ok && k <= extra; ++k) {
      const unsigned char t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (t & 0x3F);
    }
    if (!ok) {
      out.push_back(0x110000 + b);
      ++i;
    } else {
      out.push_back(c);
      i += 1 + extra;
    }
  }
  return out;
}

char32_t Fold(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c >= 0x100 && c <= 0x17F) {
    const bool evenUpper = (c <= 0x137 && c != 0x130 && c != 0x131) || (c >= 0x14A && c <= 0x177);
    const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (evenUpper && c % 2 == 0) return c + 1;
    if (oddUpper && c % 2 == 1) return c + 1;
    if (c == 0x178) return 0xFF;
    return c;
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

std::u32string DecodeFolded(std::string_view s) {
  std::u32string out = Decode(s);
  for (auto& c : out) c = Fold(c);
  return out;
}

// Tokens of a mask after the wildcard translation described in the header.
enum : char32_t {
  kStar = 0x200000,  // any run
  kDosStar,          // any run up to the name's last dot
  kDosQm,            // one character, or nothing at a dot or the end
  kDosDot,           // a dot, or the end of the name
};

std::u32string Tokenize(std::string_view mask) {
  const std::u32string m = DecodeFolded(mask);
  std::u32string t;
  t.reserve(m.size());
  for (size_t i = 0; i < m.size(); ++i) {
    const char32_t next = i + 1 < m.size() ? m[i + 1] : 0;
    switch (m[i]) {
      case U'*': t.push_back(next == U'.' ? char32_t{kDosStar} : char32_t{kStar}); break;
      case U'?': t.push_back(kDosQm); break;
      case U'.': t.push_back(next == U'?' || next == U'*' || next == 0 ? char32_t{kDosDot} : U'.'); break;
      default: t.push_back(m[i]);
    }
  }
  return t;
}

class Matcher {
public:
  Matcher(const std::u32string& name, const std::u32string& tokens)
      : n_(name), t_(tokens), memo_((tokens.size() + 1) * (name.size() + 1), kUnknown) {
    lastDot_ = n_.rfind(U'.');
  }

  bool Match(size_t i, size_t j) {
    char& m = memo_[i * (n_.size() + 1) + j];
    if (m == kUnknown) m = Compute(i, j) ? kYes : kNo;
    return m == kYes;
  }

private:
  static constexpr char kUnknown = 0, kYes = 1, kNo = 2;

  bool Compute(size_t i, size_t j) {
    const size_t n = n_.size();
    if (i == t_.size()) return j == n;
    switch (t_[i]) {
      case kStar:
        for (size_t k = j; k <= n; ++k)
          if (Match(i + 1, k)) return true;
        return false;
      case kDosStar: {
        const size_t limit = lastDot_ != std::u32string::npos && lastDot_ >= j ? lastDot_ : n;
        for (size_t k = j; k <= limit; ++k)
          if (Match(i + 1, k)) return true;
        return false;
      }
      case kDosQm:
        if (j == n || n_[j] == U'.') return Match(i + 1, j);
        return Match(i + 1, j + 1);
      case kDosDot:
        if (j == n) return Match(i + 1, j);
        return n_[j] == U'.' && Match(i + 1, j + 1);
      default:
        return j < n && n_[j] == t_[i] && Match(i + 1, j + 1);
    }
  }

  const std::u32string& n_;
  const std::u32string& t_;
  std::vector<char> memo_;
  size_t lastDot_;
};

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool IsAscii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Two names in ASCII are equal but for the letters' case as the folding says: it folds no
// other letter onto an ASCII one.
bool EqualAsciiIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
  });
}

// Calls `each` with the name of every entry of `folder` but "." and "..": false when the
// folder cannot be opened as one. The folder is opened and read directly, in large batches,
// without the status call a directory stream makes first.
template <class Each>
bool ForEachEntry(const std::string& folder, Each each) {
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // On the stack: a buffer this large from the heap makes the allocator merge every small
  // block freed since its last such request, which costs more than the listing itself.
  alignas(dirent64) char buffer[32768];
  for (;;) {
    const ssize_t read = getdents64(fd, buffer, sizeof buffer);
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) break;
    for (ssize_t at = 0; at < read;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") each(name);
    }
  }
  close(fd);
  return true;
}

// The one entry of `folder` that matches `name` case-insensitively; empty when there is
// none or more than one (`count` says how many). False when the folder cannot be listed.
bool UniqueMatch(const std::string& folder, std::string_view name, int& count, std::string& found) {
  count = 0;
  found.clear();
  // Folders are listed for every name that is not found as written (a file about to be
  // created among many): ASCII entries are compared without decoding and folding them.
  const bool asciiName = IsAscii(name);
  // The folded name is made for the first entry that needs it (none, in a folder of ASCII
  // names looked through for an ASCII name).
  std::u32string wanted;
  const auto matches = [&](std::string_view entry) {
    if (asciiName && IsAscii(entry)) return EqualAsciiIgnoringCase(entry, name);
    if (wanted.empty()) wanted = DecodeFolded(name);
    return DecodeFolded(entry) == wanted;
  };
  const bool listed = ForEachEntry(folder, [&](std::string_view entry) {
    if (!matches(entry)) return;
    found = entry;
    ++count;
  });
  if (count != 1) found.clear();
  return listed;
}

// The common case of a name that does not exist as written: a new file, or one written in
// another letter case, in a folder that exists as written. Only the last component is then
// looked for in its folder; the walk below would find every folder on the way as it is and
// come to the same answer. A path with empty components or a trailing "/" is left to the
// walk, which also writes such a path anew. False when the shortcut does not apply.
bool ResolveInExactFolder(std::string_view path, ResolvedPath& r) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == path.size() ||
      path.find("//") != std::string_view::npos)
    return false;
  const std::string_view name = path.substr(slash + 1);
  if (name == "." || name == "..") return false;
  // A folder that cannot be listed as written (missing, or named in another letter case) is
  // left to the walk.
  const std::string folder(path.substr(0, slash));
  int matches = 0;
  std::string match;
  if (!UniqueMatch(folder, name, matches, match)) return false;
  r.ambiguous = matches > 1;
  if (!match.empty()) {
    r.path = folder + '/' + match;
    r.exists = Exists(r.path);
  }
  return true;
}

}  // namespace

bool ForEachFolderEntry(const std::string& folder, const std::function<void(std::string_view)>& each) {
  return ForEachEntry(folder, each);
}

bool SameFileNameIgnoringCase(std::string_view a, std::string_view b) {
  return a == b || DecodeFolded(a) == DecodeFolded(b);
}

FileNameMask::FileNameMask(std::string_view mask)
    : mask_(mask),
      plainAscii_(!HasWildcards(mask) && (mask.empty() || mask.back() != '.') && IsAscii(mask)),
      headLength_(std::min(mask.find_first_of("*?."), mask.size())),
      asciiHead_(IsAscii(mask.substr(0, headLength_))) {}

bool FileNameMask::Matches(std::string_view name) const {
  const bool asciiName = IsAscii(name);
  if (plainAscii_ && asciiName) return EqualAsciiIgnoringCase(name, mask_);
  // A name in ASCII that does not begin with the mask's head (most entries of a folder
  // searched for one name with any extension) fails without being decoded.
  if (asciiName && asciiHead_ &&
      (name.size() < headLength_ ||
       !EqualAsciiIgnoringCase(name.substr(0, headLength_), std::string_view(mask_).substr(0, headLength_))))
    return false;
  if (!tokens_) tokens_ = Tokenize(mask_);
  const std::u32string folded = DecodeFolded(name);
  Matcher matcher(folded, *tokens_);
  return matcher.Match(0, 0);
}

bool FileNameMatchesMask(std::string_view name, std::string_view mask) { return FileNameMask(mask).Matches(name); }

bool HasWildcards(std::string_view mask) { return mask.find_first_of("*?") != std::string_view::npos; }

ResolvedPath ResolvePath(std::string_view path, bool missingAsWritten) {
  ResolvedPath r;
  if (path.empty()) {
    r.error = ERROR_PATH_NOT_FOUND;
    return r;
  }
  r.path.assign(path);
  if (!missingAsWritten && Exists(r.path)) {
    r.exists = true;
    return r;
  }
  if (ResolveInExactFolder(path, r)) return r;
  std::string prefix = path.front() == '/' ? "/" : "";
  size_t pos = 0;
  while (pos < path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty()) continue;
    const bool last = path.find_first_not_of('/', end) == std::string_view::npos;
    std::string candidate = prefix;
    if (!candidate.empty() && candidate.back() != '/') candidate += '/';
    const size_t folderLength = candidate.size();
    candidate += part;
    if (part != "." && part != ".." && !Exists(candidate)) {
      int matches = 0;
      std::string match;
      UniqueMatch(prefix, part, matches, match);
      if (last) r.ambiguous = matches > 1;
      if (!match.empty()) {
        candidate.resize(folderLength);
        candidate += match;
      } else if (!last) {
        r.error = ERROR_PATH_NOT_FOUND;
        return r;
      }
    }
    prefix = std::move(candidate);
  }
  if (path.back() == '/' && prefix.back() != '/') prefix += '/';
  r.exists = Exists(prefix);
  r.path = std::move(prefix);
  return r;
}

void SplitPath(std::string_view path, std::string& folder, std::string& name) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    folder.assign(1, '.');
    name.assign(path);
  } else if (slash == 0) {
    folder.assign(1, '/');
    name.assign(path.substr(1));
  } else {
    folder.assign(path.substr(0, slash));
    name.assign(path.substr(slash + 1));
  }
}

}  // namespace os
