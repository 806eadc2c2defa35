/*
 * Plays the host end of an editor session over link_. Run sends the greeting and then reads bytes,
 * passing each framed request to HandleFrame and acting on plain command lines until "end".
 * HandleFrame splits a frame into 1-based fields and sends uploads, copies and lists to their
 * handlers. A received upload waits in uploads_ under its name until a copy request files it into
 * store_. Options leave out the OK, send frames in pieces, or close the link partway through an
 * upload or a frame, ending the session with SessionEnded.
 */
#include "demo_bridge.h"

#include <algorithm>
#include <sstream>

#include "text/text_case.h"
#include "text/text_helpers.h"

namespace loomway::demo {

namespace {

constexpr char kFrameStart = '\x9F', kFrameEnd = '\x9B', kSeparator = '\x03';
constexpr char kNextBatch = '\x04', kDamaged = '\x05', kComplete = '\x06', kContinued = '\x01';
// Frames are capped at 16 MiB; bytes past the cap are still read and dropped, so reading stops at
// the real end byte.
constexpr std::size_t kMaxFrame = 16u << 20;
constexpr std::size_t kMaxPiece = 1u << 20;
constexpr long long kBatchLines = 50, kLastBatchExtra = 10;
const std::string kEndMarker = "\x01.\x02";
const std::string kResponseKind = "1";

std::string Lower(std::string_view s) {
  return LowerText(s);
}

// Strips only spaces, CR and LF, not tabs.
std::string Trimmed(const std::string &s) {
  const auto first = s.find_first_not_of(" \r\n");
  if (first == std::string::npos)
    return {};
  return s.substr(first, s.find_last_not_of(" \r\n") - first + 1);
}

// Gives at least one field and keeps empty ones, so field numbers stay the same.
std::vector<std::string> Fields(std::string_view frame) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = frame.find(kSeparator, start);
    // When end is npos, end - start is huge, and substr then takes the rest of the frame.
    fields.push_back(Trimmed(std::string(frame.substr(start, end - start))));
    if (end == std::string_view::npos)
      return fields;
    start = end + 1;
  }
}

} // namespace

std::string HostFrame(const std::string &kind, const std::string &id,
                      const std::vector<std::string> &payload) {
  std::string frame(1, kFrameStart);
  frame += "Vellix";
  frame += kSeparator + kind;
  // Thirteen "0" fields take positions 3 to 15, so id is field 16 and the payload starts at 17.
  for (int line = 3; line <= 15; ++line)
    frame += kSeparator + std::string("0");
  frame += kSeparator + id;
  for (const auto &line : payload)
    frame += kSeparator + line;
  frame += kFrameEnd;
  return frame;
}

bool EditorVerb::Upload::CountsMatch() const {
  long long bytes = 0, formFeeds = 0;
  for (const auto &line : Lines) {
    bytes += static_cast<long long>(line.size());
    // Byte counts leave out line ends, which are not stored, and form feeds are counted within the
    // lines.
    formFeeds += std::count(line.begin(), line.end(), '\f');
  }
  return HeaderValid && HeaderLines == static_cast<long long>(Lines.size()) && HeaderBytes == bytes &&
         HeaderFormFeeds == formFeeds;
}

void EditorVerb::Run() {
  if (!options_.NoOk)
    link_.Send("OK\r\n");
  SendFrame(HostFrame("6.8", "0", {}));
  std::string line;
  for (;;) {
    const char b = static_cast<char>(link_.ReadByte());
    if (b == kFrameStart) {
      std::string frame(1, b);
      // The stored frame keeps its start byte but not its end byte.
      for (char c; (c = static_cast<char>(link_.ReadByte())) != kFrameEnd;)
        if (frame.size() < kMaxFrame)
          frame += c;
      HandleFrame(frame);
    } else if (b == '\r' || b == '\n') {
      // Commands match without regard to case or surrounding spaces.
      const std::string word = Lower(Trimmed(line));
      line.clear();
      // The program's liveness probe sends the verb again while it runs.
      if (word == "vellix.command" && !options_.NoOk)
        link_.Send("OK\r\n");
      else if (word == "end") {
        link_.Send("\r\n");
        return;
      }
    } else if (line.size() < kMaxPiece) {
      line += b;
    }
  }
}

void EditorVerb::HandleFrame(const std::string &frame) {
  // Drops the start byte; field(n) is 1-based and gives an empty string past the last field.
  const std::vector<std::string> fields = Fields(std::string_view(frame).substr(1));
  auto field = [&](std::size_t n) { return n <= fields.size() ? fields[n - 1] : std::string(); };
  const std::string id = field(3), verb = Lower(field(4)), argument = field(5);
  if (verb == "upload")
    ReceiveUpload(field(5).empty() ? field(3) : field(5));
  else if (verb == "copy" || verb == "read")
    Copy(id, argument);
  else if (verb == "list")
    Respond(id, store_.Names());
  else
    Respond(id, {"[201] Unknown request '" + field(4) + "'."});
}

void EditorVerb::ReceiveUpload(const std::string &name) {
  Upload upload;
  std::string current, piece;
  long long entries = 0;
  for (;;) {
    piece.clear();
    for (char c; (c = static_cast<char>(link_.ReadByte())) != '\n';)
      if (piece.size() < kMaxPiece)
        piece += c;
    // Pieces may end in CR LF or in LF alone.
    if (!piece.empty() && piece.back() == '\r')
      piece.pop_back();
    if (piece == kEndMarker)
      break;
    // A piece ending in the continuation byte is joined with the next piece into one entry.
    if (!piece.empty() && piece.back() == kContinued) {
      piece.pop_back();
      current += piece;
      continue;
    }
    current += piece;
    // The first entry is the header of three counts; a header that does not parse gets the damaged
    // reply, and the rest of the upload is not read.
    if (entries == 0) {
      std::istringstream header(current);
      upload.HeaderValid =
          static_cast<bool>(header >> upload.HeaderLines >> upload.HeaderBytes >> upload.HeaderFormFeeds);
      if (!upload.HeaderValid) {
        link_.Send(std::string(1, kDamaged));
        return;
      }
    } else {
      upload.Lines.push_back(current);
    }
    current.clear();
    ++entries;
    // The header counts as one of the 50 entries.
    if (options_.CloseInUpload && entries == kBatchLines) {
      link_.Close();
      throw SessionEnded("closed in the middle of an upload");
    }
    // The program ends a batch after every 50th line unless at most 10 would be left.
    if (entries % kBatchLines == 0 && upload.HeaderLines + 1 - entries > kLastBatchExtra)
      link_.Send(std::string(1, kNextBatch));
  }
  if (options_.SilentUpload)
    return;
  const bool good = upload.CountsMatch() && !options_.DamageUpload;
  // Stored under its name only when the counts match, so a second good upload of the same name
  // replaces the first.
  if (good)
    uploads_[name] = upload.Lines;
  link_.Send(std::string(1, good ? kComplete : kDamaged));
}

void EditorVerb::Copy(const std::string &id, const std::string &argument) {
  // rfind at position 0 is a case-insensitive prefix test, because the argument has been lowered.
  if (Lower(argument).rfind("winvellixdata", 0) == 0) {
    // The program's upload of this item came first; file it now.
    const std::string name = TextBetween(argument, " ", " (o");
    auto found = uploads_.find(name);
    if (found == uploads_.end()) {
      Respond(id, {"[201] No upload of '" + name + "' arrived."});
      return;
    }
    // Erasing the pending upload means each upload can be filed only once.
    store_.Put(name, std::move(found->second));
    uploads_.erase(found);
    Respond(id, {"[805] 1 item copied"});
    return;
  }
  // "REPORT (x)" gives "REPORT": the text before " (", then before its first space, trimmed.
  const std::string name = Trimmed(TextBefore(TextBefore(argument, " ("), " "));
  std::vector<std::string> lines;
  if (!store_.Get(name, lines)) {
    Respond(id, {"[202] '" + name + "' not on file."});
    return;
  }
  // The reply carries the name first, then the stored lines.
  lines.insert(lines.begin(), name);
  const std::string frame = HostFrame("6.9", id, lines);
  if (options_.CloseInFrame) {
    // Sends only the first half of the frame before closing, so the program gets a frame with no
    // end.
    link_.Send(frame.substr(0, frame.size() / 2));
    link_.Close();
    throw SessionEnded("closed in the middle of a frame");
  }
  SendFrame(frame);
}

void EditorVerb::SendFrame(const std::string &frame) {
  link_.SendInPieces(frame, options_.FramePieces);
}

void EditorVerb::Respond(const std::string &id, const std::vector<std::string> &lines) {
  SendFrame(HostFrame(kResponseKind, id, lines));
}

} // namespace loomway::demo
