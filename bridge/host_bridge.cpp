#include "bridge/host_bridge.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "text/text_helpers.h"

namespace loomway {

namespace fs = std::filesystem;
using namespace bridge;

namespace {

constexpr std::size_t kNone = std::string::npos;
constexpr int kHeaderLines = 16;
constexpr std::size_t kUploadPieceBytes = 200;
// When the last batch would leave no more than this many lines, it takes them along.
constexpr std::size_t kUploadTailLines = 10;
// Frame and item buffers up to this capacity are kept for the next frame.
constexpr std::size_t kKeptBufferBytes = 32u << 20;

// Empties a buffer, keeping its memory unless it is larger than is worth keeping.
void Recycle(std::string &buffer) {
  if (buffer.capacity() > kKeptBufferBytes)
    std::string().swap(buffer);
  else
    buffer.clear();
}

std::string Lower(std::string_view text) {
  std::string result(text);
  for (char &c : result)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

void WriteIgnoringErrors(THostConnection &link, std::string_view bytes) {
  try {
    link.Write(bytes);
  } catch (const std::exception &) {
  }
}

// The bytes that end or split lines inside a frame.
bool IsFrameControl(char c) {
  return c == kFrameEnd || c == '\r' || c == '\n' || c == kFieldSeparator;
}

// Calls `visit` with each of the frame's lines: every field separator read as CR LF, every frame
// end byte dropped, then split at CR, LF and CR LF. One pass without an allocation per line, since
// an item frame may hold megabytes.
template <typename Visit> void ForEachFrameLine(std::string_view frame, Visit &&visit) {
  std::string line;
  bool afterCr = false;
  for (std::size_t at = 0; at < frame.size();) {
    // A run of plain bytes joins the line in one append.
    std::size_t end = at;
    while (end < frame.size() && !IsFrameControl(frame[end]))
      ++end;
    if (end > at) {
      line.append(frame.data() + at, end - at);
      afterCr = false;
      at = end;
      continue;
    }
    const char c = frame[at++];
    if (c == kFrameEnd)
      continue;
    if (c == '\n' && afterCr) {
      afterCr = false;
    } else if (c == '\r' || c == '\n') {
      visit(std::string_view(line));
      line.clear();
      afterCr = c == '\r';
    } else { // the field separator: its CR ends the line and its LF pairs with that CR
      visit(std::string_view(line));
      line.clear();
      afterCr = false;
    }
  }
  if (!line.empty())
    visit(std::string_view(line));
}

} // namespace

std::string bridge::UploadFrame(std::string_view name) {
  std::string frame;
  frame += kFrameStart;
  for (std::string_view field : {std::string_view("Loomway"), std::string_view("11"), name,
                                 std::string_view("upload"), name, std::string_view()}) {
    frame += field;
    frame += kFieldSeparator;
  }
  frame += kFrameEnd;
  return frame;
}

std::vector<std::string> bridge::UploadPieces(std::string_view line) {
  std::vector<std::string> pieces;
  if (line.empty())
    pieces.emplace_back();
  while (line.size() >= kUploadPieceBytes) {
    pieces.emplace_back(line.substr(0, kUploadPieceBytes));
    pieces.back() += kLineContinues;
    line.remove_prefix(kUploadPieceBytes);
  }
  if (!line.empty())
    pieces.emplace_back(line);
  return pieces;
}

THostBridge::THostBridge(TSessionView &view, THostConnection &link, TClock &clock)
    : view_(view), link_(link), clock_(clock) {}

void THostBridge::TakeControlBytes(std::string &chunk) {
  if (!UploadActive)
    return;
  if (const std::size_t at = chunk.find(kUploadComplete); at != kNone) {
    FinishUpload(true);
    chunk.erase(at, 1);
  }
  for (std::size_t at = chunk.find(kNextBatch); at != kNone; at = chunk.find(kNextBatch, at)) {
    chunk.erase(at, 1);
    SendUploadBatch();
  }
  if (const std::size_t at = chunk.find(kUploadDamaged); at != kNone) {
    FinishUpload(false);
    chunk.erase(at, 1);
  }
}

void THostBridge::AppendToFrame(std::string_view bytes) {
  if (FrameBuffer.size() + bytes.size() > MaxFrameBytes) {
    std::string().swap(FrameBuffer);
    dropping_ = true;
    return;
  }
  FrameBuffer += bytes;
}

void THostBridge::ResetFrame() {
  InFrame = false;
  dropping_ = false;
  Recycle(FrameBuffer);
}

bool THostBridge::CutFrames(std::string &chunk) {
  if (InFrame) {
    const std::size_t end = chunk.find(kFrameEnd);
    if (dropping_) {
      // A dropped frame is skipped up to its own end, or up to the next frame start.
      const std::size_t start = chunk.find(kFrameStart);
      if (start != kNone && (end == kNone || start < end)) {
        ResetFrame();
        chunk.erase(0, start);
      } else if (end == kNone) {
        return false;
      } else {
        ResetFrame();
        chunk.erase(0, end + 1);
      }
    } else if (end == kNone) {
      AppendToFrame(chunk);
      return false;
    } else {
      AppendToFrame(std::string_view(chunk).substr(0, end + 1));
      chunk.erase(0, end + 1);
      const bool complete = !dropping_;
      std::string frame = std::move(FrameBuffer);
      ResetFrame();
      if (complete)
        HandleHostFrame(frame);
      if (FrameBuffer.capacity() == 0) { // its memory serves the next frame
        FrameBuffer.swap(frame);
        Recycle(FrameBuffer);
      }
    }
  }
  for (std::size_t start = chunk.find(kFrameStart); start != kNone; start = chunk.find(kFrameStart, start)) {
    FrameBuffer.clear();
    const std::size_t end = chunk.find(kFrameEnd, start + 1);
    if (end == kNone) {
      InFrame = true;
      AppendToFrame(std::string_view(chunk).substr(start));
      chunk.resize(start);
      break;
    }
    std::string frame = chunk.substr(start, end - start);
    chunk.erase(start, end - start + 1);
    if (frame.size() <= MaxFrameBytes)
      HandleHostFrame(frame);
  }
  return true;
}

void THostBridge::HandleHostFrame(const std::string &frame) {
  if (!view_.WindowShrunk() && view_.ShrinkOnSvcConnect() && !EditorSessionActive) {
    view_.ShrinkWindow();
    EditorSessionActive = true;
    Button2Click();
  } else {
    view_.FocusTerminal();
  }
  EditorSessionActive = true;
  if (StopAutoLogin)
    StopAutoLogin();
  const fs::path folder = Profile().DataFolder;

  // The header's lines, then either an item's name and text (its lines each ending in CR LF, made
  // straight from the frame) or the lines of the response.
  TLines header, lines;
  std::string itemName;
  itemText_.clear();
  bool item = false;
  std::size_t count = 0;
  ForEachFrameLine(frame, [&](std::string_view line) {
    if (count < kHeaderLines) {
      header.emplace_back(line);
      item = count == kHeaderLines - 1 && header[1] == "6.9";
      // Room for the worst case (every line empty: one byte in, CR LF out) costs nothing
      // until used, and spares a reallocation and copy of the text.
      if (item)
        itemText_.reserve(2 * frame.size());
    } else if (!item) {
      lines.emplace_back(line);
    } else if (count == kHeaderLines) {
      itemName = line;
    } else {
      itemText_.append(line).append("\r\n");
    }
    ++count;
  });
  if (count <= kHeaderLines)
    return;
  const std::string &kind = header[1];
  const std::string &id = header[kHeaderLines - 1];

  if (item) {
    // An item: the first payload line names its file, the rest is its text.
    const auto file = DataFolderFile(folder, itemName);
    const bool written = file && WriteDataFile(*file, itemText_);
    Recycle(itemText_);
    if (!written)
      return;
    lines.assign({"[805] 1 item copied"});
  } else if (kind == "6.8") {
    return;
  }
  WriteResponse(folder, id, lines);
}

void THostBridge::Button2Click() {
  if (!link_.Connected())
    return;
  if (!EditorSessionActive)
    view_.ShowMessage("Vellix Command Interface not running.\r\nExecute \"vellix.command\" at TCL");
  const TBridgeProfile profile = Profile();
  std::error_code error;
  fs::create_directories(profile.DataFolder, error);
  view_.LaunchEditor(profile.ExeFolder + "Vellix.exe", "path=" + profile.DataFolder, profile.ExeFolder);
}

bool THostBridge::ProbeEditorVerb() {
  view_.SetStatusText(1, "Checking connection...");
  ProbeState = 1;
  const TClock::TimePoint started = clock_.Now();
  link_.WriteLn("Vellix.command\r\n");
  // The answer comes through the receive path, which runs while the window handles its events.
  for (;;) {
    view_.ProcessMessages();
    clock_.Sleep(std::chrono::milliseconds(10));
    if (ProbeState == 2 || clock_.Now() - started > kProbeTimeout)
      break;
  }
  const bool answered = ProbeState == 2;
  ProbeState = 0;
  return answered;
}

void THostBridge::PollEditorRequests() {
  if (Polling)
    return;
  // The window's timer stays off for the whole poll, however it ends.
  Polling = true;
  struct TPollGuard {
    THostBridge &bridge;
    ~TPollGuard() {
      bridge.Polling = false;
      bridge.ProbeState = 0;
    }
  } guard{*this};

  const TBridgeProfile profile = Profile();
  std::error_code error;
  if (!fs::is_directory(profile.DataFolder, error))
    return;
  const std::vector<fs::path> files = RequestFiles(profile.DataFolder);
  if (files.empty())
    return;
  bool probeFailed = false;
  if (profile.EditorCheck && link_.Connected())
    probeFailed = !ProbeEditorVerb();
  for (const fs::path &file : files) {
    try {
      if (!HandleRequest(file, probeFailed, profile))
        return;
    } catch (const std::exception &) {
      // One bad request file does not hold up the others.
    }
  }
}

bool THostBridge::HandleRequest(const fs::path &file, bool probeFailed, const TBridgeProfile &profile) {
  const fs::path folder = profile.DataFolder;
  const std::string name = file.filename().string();
  const auto checked = DataFolderFile(folder, name);
  if (!checked)
    return true; // a link that leads out of the folder is no request of ours
  const TLines lines = ReadLinesFile(*checked);
  const std::string id = name.substr(0, name.size() - 4);
  if (probeFailed) {
    WriteResponse(folder, id, {"[201] ERROR: Not in Vellix.command."});
    fs::remove(file);
    return false;
  }
  if (!link_.Connected()) {
    WriteResponse(folder, id, {"[201] ERROR: " + profile.Host + " not connected."});
    fs::remove(file);
    return true;
  }
  const std::string text = ReplaceField(JoinLines(lines), kFieldSeparator, 3, id);
  if (text.find(kFrameStart) == kNone || text.find(kFrameEnd) == kNone)
    return true;

  const std::string argument = GetField(text, kFieldSeparator, 5);
  if (Lower(GetField(text, kFieldSeparator, 4)) == "copy" && Lower(argument).starts_with("winvellixdata")) {
    const std::string item = TextBetween(argument, " ", " (o");
    std::error_code error;
    const auto itemFile = DataFolderFile(folder, item);
    if (itemFile && fs::exists(*itemFile, error)) {
      try {
        PrepareUpload(item);
        link_.Write(UploadFrame(item));
        clock_.Sleep(std::chrono::milliseconds(200));
        if (fs::remove(file)) {
          PendingRequest = text;
          SendUploadBatch();
        }
        return false;
      } catch (const std::exception &failure) {
        view_.WriteString(std::string("\r\n") + failure.what());
      }
    }
  }
  WriteIgnoringErrors(link_, text);
  fs::remove(file);
  return true;
}

void THostBridge::PrepareUpload(const std::string &name) {
  UploadQueue.clear();
  const auto file = DataFolderFile(Profile().DataFolder, name);
  if (!file)
    throw std::runtime_error("Cannot open file \"" + name + "\".");
  const TLines lines = ReadLinesFile(*file);
  // Counts the host checks: lines, bytes without line ends, form feeds.
  std::size_t bytes = 0, formFeeds = 0;
  for (const std::string &line : lines) {
    bytes += line.size();
    formFeeds += static_cast<std::size_t>(std::count(line.begin(), line.end(), '\x0C'));
  }
  UploadQueue.push_back(std::to_string(lines.size()) + " " + std::to_string(bytes) + " " +
                        std::to_string(formFeeds));
  UploadQueue.insert(UploadQueue.end(), lines.begin(), lines.end());
}

void THostBridge::SendUploadBatch() {
  if (UploadQueue.empty())
    return;
  int sent = 0;
  while (!UploadQueue.empty()) {
    LastUploadActivity = clock_.Now();
    UploadActive = true;
    const std::string line = std::move(UploadQueue.front());
    UploadQueue.pop_front();
    ++sent;
    for (const std::string &piece : UploadPieces(line)) {
      if (!link_.Connected())
        return;
      link_.WriteLn(piece);
    }
    if (sent % kUploadBatchLines == 0 && UploadQueue.size() > kUploadTailLines) {
      SetSessionStatus("UpLoad " + std::to_string(UploadQueue.size()));
      view_.ProcessMessages();
      clock_.Sleep(std::chrono::milliseconds(5));
      return; // the host's next-batch byte continues
    }
  }
  if (link_.Connected()) {
    try {
      link_.WriteLn(kUploadEnd);
    } catch (const std::exception &) {
    }
  }
}

void THostBridge::FinishUpload(bool success) {
  if (success) {
    WriteIgnoringErrors(link_, PendingRequest);
    PendingRequest.clear();
  } else {
    const std::string id = GetField(PendingRequest, kFieldSeparator, 3);
    PendingRequest.clear();
    WriteResponse(Profile().DataFolder, id, {"[201] Error in Data Transfer."});
  }
  UploadActive = false;
  SetSessionStatus("Connected.");
  if (!success)
    view_.WriteString("Upload Checksum Fail\r\n");
}

void THostBridge::ResetUpload() {
  UploadActive = false;
  SetSessionStatus(link_.Connected() ? "Connected." : "Disconnected.");
  UploadQueue.clear();
}

void THostBridge::CheckUploadWatchdog() {
  if (UploadActive && clock_.Now() - LastUploadActivity > kUploadTimeout)
    ResetUpload();
}

} // namespace loomway
