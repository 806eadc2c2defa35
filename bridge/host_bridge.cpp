#include "bridge/host_bridge.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <set>

#include "text/text_case.h"
#include "text/text_helpers.h"
#include "text/utf8.h"

namespace loomway {

namespace fs = std::filesystem;
using namespace bridge;

namespace {

constexpr std::size_t kNone = std::string::npos;
constexpr std::size_t kHeaderLines = 16;
constexpr std::string_view kItemKind = "6.9", kAnnouncementKind = "6.8";
constexpr std::size_t kUploadPieceBytes = 200;
// When the last batch would leave no more than this many lines, it takes them along.
constexpr std::size_t kUploadTailLines = 10;
// Frame buffers up to this capacity are kept for the next frame.
constexpr std::size_t kKeptBufferBytes = 32u << 20;

// Empties a buffer, keeping its memory unless it is larger than is worth keeping.
void Recycle(std::string &buffer) {
  if (buffer.capacity() > kKeptBufferBytes)
    std::string().swap(buffer);
  else
    buffer.clear();
}

void WriteIgnoringErrors(THostConnection &link, std::string_view bytes) {
  try {
    link.Write(bytes);
  } catch (const std::exception &) {
  }
}

// Under UTF-8: how many continuation bytes the character at the end of `text` still expects,
// `open` being what it expected before `text`. Looks back over at most three bytes.
int OpenContinuations(std::string_view text, int open) {
  for (std::size_t back = 1; back <= 3; ++back) {
    if (back > text.size())
      return std::max(0, open - static_cast<int>(text.size()));
    const auto byte = static_cast<std::uint8_t>(text[text.size() - back]);
    if (IsUtf8Continuation(byte))
      continue;
    return std::max(0, Utf8Lead(byte).Length - static_cast<int>(back));
  }
  return 0; // more continuation bytes than any character takes
}

// The bytes that end or split lines inside a frame. Nearly every byte lies above CR, which one
// comparison settles: this runs for each byte of a frame.
bool IsLineBreak(char c) {
  return static_cast<unsigned char>(c) <= '\r' && (c == '\r' || c == '\n' || c == kFieldSeparator);
}

// Under UTF-8, whether the frame end byte at `at` continues a character of `text`, and so is text.
bool ContinuesCharacter(bool utf8, std::string_view text, std::size_t at) {
  return utf8 && OpenContinuations(text.substr(0, at), 0) > 0;
}

// Calls `visit` with each of the frame's lines: every field separator read as CR LF, every frame
// end byte dropped (under UTF-8 only those that continue no character), then split at CR, LF and
// CR LF. The lines are views into the frame, since an item frame may hold megabytes and a frame of
// nothing but line ends as many lines; only a line with a frame end byte to drop costs a copy (a
// frame collected from several chunks ends in one, which is simply cut off).
template <typename Visit> void ForEachFrameLine(std::string_view frame, bool utf8, Visit &&visit) {
  if (!frame.empty() && frame.back() == kFrameEnd && !ContinuesCharacter(utf8, frame, frame.size() - 1))
    frame.remove_suffix(1);
  std::string joined;
  const auto line = [&](std::string_view bytes) {
    // Lines break at ASCII bytes, which end any character: each line starts a character afresh.
    std::size_t at = bytes.find(kFrameEnd);
    while (at != kNone && ContinuesCharacter(utf8, bytes, at))
      at = bytes.find(kFrameEnd, at + 1);
    if (at == kNone)
      return bytes;
    joined.assign(bytes.substr(0, at));
    for (; at < bytes.size(); ++at)
      if (bytes[at] != kFrameEnd || ContinuesCharacter(utf8, bytes, at))
        joined += bytes[at];
    return std::string_view(joined);
  };
  std::size_t at = 0;
  while (at < frame.size()) {
    std::size_t end = at;
    while (end < frame.size() && !IsLineBreak(frame[end]))
      ++end;
    const std::string_view text = line(frame.substr(at, end - at));
    // The frame's end: what is left is a line only when it holds something.
    if (end == frame.size()) {
      if (!text.empty())
        visit(text);
      return;
    }
    visit(text);
    // CR LF is one line end, also with frame end bytes between them; the field separator stands
    // for one.
    at = end + 1;
    if (frame[end] == '\r') {
      std::size_t next = at;
      while (next < frame.size() && frame[next] == kFrameEnd)
        ++next;
      if (next < frame.size() && frame[next] == '\n')
        at = next + 1;
    }
  }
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
  // A line that filled its last piece would run on into the next line: an empty piece ends it.
  else if (!pieces.back().empty())
    pieces.emplace_back();
  return pieces;
}

THostBridge::THostBridge(TBridgeView &view, THostConnection &link, TClock &clock)
    : view_(view), link_(&link), clock_(clock) {}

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
  utf8Open_ = 0;
  Recycle(FrameBuffer);
}

std::size_t THostBridge::FindFrameByte(char byte, std::string_view chunk, std::size_t at,
                                       std::size_t from) const {
  at = chunk.find(byte, at);
  if (CharSet == THostCharSet::Utf8)
    while (at != kNone && OpenContinuations(chunk.substr(from, at - from), utf8Open_) > 0)
      at = chunk.find(byte, at + 1);
  return at;
}

void THostBridge::CarryOpenCharacter(std::string_view bytes) {
  if (CharSet == THostCharSet::Utf8)
    utf8Open_ = OpenContinuations(bytes, utf8Open_);
}

bool THostBridge::CutFrames(std::string &chunk) {
  if (InFrame) {
    const std::size_t end = FindFrameByte(kFrameEnd, chunk, 0, 0);
    if (dropping_) {
      // A dropped frame is skipped up to its own end, or up to the next frame start.
      const std::size_t start = FindFrameByte(kFrameStart, chunk, 0, 0);
      if (start != kNone && (end == kNone || start < end)) {
        ResetFrame();
        chunk.erase(0, start);
      } else if (end == kNone) {
        CarryOpenCharacter(chunk);
        return false;
      } else {
        ResetFrame();
        chunk.erase(0, end + 1);
      }
    } else if (end == kNone) {
      AppendToFrame(chunk);
      CarryOpenCharacter(chunk);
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
  // The text since the last frame begins at `text`; each frame cut out starts it afresh, as
  // each frame's payload starts afresh after its start byte.
  std::size_t text = 0;
  for (std::size_t start = FindFrameByte(kFrameStart, chunk, 0, text); start != kNone;
       start = FindFrameByte(kFrameStart, chunk, start, text)) {
    FrameBuffer.clear();
    text = start;
    utf8Open_ = 0;
    const std::size_t end = FindFrameByte(kFrameEnd, chunk, start + 1, start + 1);
    if (end == kNone) {
      InFrame = true;
      const std::string_view frame = std::string_view(chunk).substr(start);
      AppendToFrame(frame);
      CarryOpenCharacter(frame.substr(1));
      chunk.resize(start);
      return true;
    }
    std::string frame = chunk.substr(start, end - start);
    chunk.erase(start, end - start + 1);
    if (frame.size() <= MaxFrameBytes)
      HandleHostFrame(frame);
  }
  CarryOpenCharacter(std::string_view(chunk).substr(text));
  return true;
}

void THostBridge::HandleHostFrame(std::string_view frame) {
  if (!view_.WindowShrunk() && view_.ShrinkOnSvcConnect() && !EditorSessionActive) {
    view_.ShrinkWindow();
    EditorSessionActive = true;
    LaunchEditor();
  } else {
    view_.FocusTerminal();
  }
  EditorSessionActive = true;
  if (StopAutoLogin)
    StopAutoLogin();
  // Without a data folder of its own, no frame writes anything.
  const fs::path folder = Profile().DataFolder;

  // One pass over the frame's lines, the payload going straight to its file: the header gives the
  // kind and the request id, then an item's first line names its file and the rest is its text,
  // or every line is the response.
  std::string kind, id, itemName;
  std::optional<TResponseWriter> response;
  std::optional<TReplacingFile> item;
  std::size_t count = 0;
  ForEachFrameLine(frame, CharSet == THostCharSet::Utf8, [&](std::string_view line) {
    const std::size_t index = count++;
    if (index == 1) {
      kind = line;
    } else if (index == kHeaderLines - 1) {
      id = line;
      if (kind != kItemKind && kind != kAnnouncementKind && !folder.empty())
        response.emplace(folder, id, *Files);
    } else if (index < kHeaderLines || kind != kItemKind) {
      if (response)
        response->AppendLine(line);
    } else if (index == kHeaderLines) {
      if (const auto file = ItemFile(folder, line)) {
        itemName = line;
        item.emplace(file->string(), *Files);
      }
    } else if (item) {
      item->WriteLine(line);
    }
  });
  if (response) {
    if (!response->Publish() && !response->Error().empty())
      SayNotWritten(folder, "Response \"" + id + ".resp\"", response->Error());
  } else if (item) {
    // A failed item keeps its earlier copy; the editor hears of it rather than waiting for ever.
    if (item->Commit()) {
      Respond(folder, id, {"[805] 1 item copied"});
    } else {
      SayNotWritten(folder, "Item \"" + itemName + "\"", item->Error());
      WriteResponse(folder, id, {"[201] ERROR: Item " + itemName + " not written: " + item->Error() + "."},
                    *Files);
    }
  }
}

void THostBridge::Respond(const fs::path &folder, const std::string &id, const TLines &lines) {
  std::string error;
  if (!WriteResponse(folder, id, lines, *Files, &error) && !error.empty())
    SayNotWritten(folder, "Response \"" + id + ".resp\"", error);
}

void THostBridge::SayNotWritten(const fs::path &folder, const std::string &what, const std::string &reason) {
  // Without its folder no one waits for the file: the editor has never been started.
  std::error_code error;
  if (fs::is_directory(folder, error))
    ShowText("\r\n" + what + " not written: " + reason + ".\r\n");
}

std::optional<fs::path> THostBridge::ItemFile(const fs::path &folder, std::string_view name) const {
  // Neither the editor nor a profile may be replaced by the host's item, under its own name or
  // through a link.
  if (folder.empty() || IsProgramFileName(name))
    return std::nullopt;
  auto file = DataFolderFile(folder, name);
  if (!file || IsProgramFileName(file->filename().string()))
    return std::nullopt;
  return file;
}

void THostBridge::LaunchEditor() {
  if (!link_->Connected())
    return;
  if (!EditorSessionActive)
    view_.ShowMessage("Vellix Command Interface not running.\r\nExecute \"vellix.command\" at TCL");
  const TBridgeProfile profile = Profile();
  if (profile.DataFolder.empty())
    return;
  std::error_code error;
  fs::create_directories(profile.DataFolder, error);
  view_.LaunchEditor(profile.ExeFolder + "Vellix.exe", "path=" + profile.DataFolder, profile.ExeFolder);
}

bool THostBridge::ProbeEditorVerb() {
  view_.SetStatusText(1, "Checking connection...");
  ProbeState = 1;
  const TClock::TimePoint started = clock_.Now();
  link_->WriteLn("Vellix.command\r\n");
  // The answer comes through the receive path, which runs while the window handles its events.
  for (;;) {
    view_.ProcessMessages();
    clock_.Sleep(std::chrono::milliseconds(10));
    if (ProbeState == 2 || waitsEnded_ || clock_.Now() - started > kProbeTimeout)
      break;
  }
  const bool answered = ProbeState == 2;
  ProbeState = 0;
  return answered;
}

void THostBridge::EndWaits() {
  waitsEnded_ = true;
  if (UploadActive || !PendingRequest.empty())
    ResetUpload();
}

void THostBridge::PollEditorRequests() {
  if (Polling || waitsEnded_)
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
  if (profile.DataFolder.empty() || !fs::is_directory(profile.DataFolder, error))
    return;
  const std::vector<fs::path> files = RequestFiles(profile.DataFolder);
  if (files.empty())
    return;
  // Every request is read first: a malformed one is answered on its own and costs no probe.
  std::vector<TEditorRequest> requests;
  std::set<std::string> malformed;
  for (const fs::path &file : files) {
    try {
      if (auto request = ReadRequest(file, profile, malformed))
        requests.push_back(std::move(*request));
    } catch (const std::exception &) {
      // One bad request file does not hold up the others.
    }
  }
  malformedSeen_ = std::move(malformed);
  if (requests.empty())
    return;
  bool probeFailed = false;
  if (profile.EditorCheck && link_->Connected()) {
    probeFailed = !ProbeEditorVerb();
    if (waitsEnded_)
      return; // the window is closing: the requests wait for another run
  }
  for (const TEditorRequest &request : requests) {
    try {
      if (!HandleRequest(request, probeFailed, profile))
        return;
    } catch (const std::exception &) {
    }
  }
}

std::optional<THostBridge::TEditorRequest> THostBridge::ReadRequest(const fs::path &file,
                                                                    const TBridgeProfile &profile,
                                                                    std::set<std::string> &malformed) {
  const fs::path folder = profile.DataFolder;
  const std::string name = file.filename().string();
  const auto checked = DataFolderFile(folder, name);
  if (!checked)
    return std::nullopt; // a link that leads out of the folder is no request of ours
  TEditorRequest request{file, name.substr(0, name.size() - 4), JoinLines(ReadLinesFile(*checked))};
  if (!link_->Connected())
    return request; // answered with the not-connected error, whatever it holds
  const std::string text = ReplaceField(request.Text, kFieldSeparator, 3, request.Id);
  if (text.find(kFrameStart) != kNone && text.find(kFrameEnd) != kNone) {
    request.Text = text;
    return request;
  }
  // Answered only when a poll before found it malformed too: the editor may still be writing it.
  if (!malformedSeen_.contains(name)) {
    malformed.insert(name);
    return std::nullopt;
  }
  const char *fault = request.Text.find(kFrameStart) == kNone ? "no frame start"
                      : request.Text.find(kFrameEnd) == kNone ? "no frame end"
                                                              : "too few fields";
  Respond(folder, request.Id, {std::string("[201] ERROR: Malformed request (") + fault + ")."});
  fs::remove(file);
  return std::nullopt;
}

bool THostBridge::HandleRequest(const TEditorRequest &request, bool probeFailed,
                                const TBridgeProfile &profile) {
  const fs::path folder = profile.DataFolder;
  if (probeFailed) {
    Respond(folder, request.Id, {"[201] ERROR: Not in Vellix.command."});
    fs::remove(request.File);
    return false;
  }
  if (!link_->Connected()) {
    Respond(folder, request.Id, {"[201] ERROR: " + profile.Host + " not connected."});
    fs::remove(request.File);
    return true;
  }
  const std::string &text = request.Text;
  const std::string argument = GetField(text, kFieldSeparator, 5);
  if (SameText(GetField(text, kFieldSeparator, 4), "copy") && StartsWithText(argument, "winvellixdata")) {
    const std::string item = TextBetween(argument, " ", " (o");
    std::error_code error;
    const auto itemFile = DataFolderFile(folder, item);
    if (itemFile && fs::exists(*itemFile, error)) {
      try {
        PrepareUpload(item);
        link_->Write(UploadFrame(item));
        clock_.Sleep(std::chrono::milliseconds(200));
        if (fs::remove(request.File)) {
          PendingRequest = text;
          SendUploadBatch();
        }
        return false;
      } catch (const std::exception &failure) {
        ShowText(std::string("\r\n") + failure.what());
      }
    }
  }
  WriteIgnoringErrors(*link_, text);
  fs::remove(request.File);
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
      if (!link_->Connected())
        return;
      link_->WriteLn(piece);
    }
    if (sent % kUploadBatchLines == 0 && UploadQueue.size() > kUploadTailLines) {
      SetSessionStatus("UpLoad " + std::to_string(UploadQueue.size()));
      view_.ProcessMessages();
      clock_.Sleep(std::chrono::milliseconds(5));
      return; // the host's next-batch byte continues
    }
  }
  if (link_->Connected()) {
    try {
      link_->WriteLn(kUploadEnd);
    } catch (const std::exception &) {
    }
  }
}

void THostBridge::FinishUpload(bool success) {
  if (success) {
    WriteIgnoringErrors(*link_, PendingRequest);
    PendingRequest.clear();
  } else {
    AnswerPendingRequest();
  }
  UploadActive = false;
  SetSessionStatus("Connected.");
  if (!success)
    ShowText("Upload Checksum Fail\r\n");
}

void THostBridge::AnswerPendingRequest() {
  const std::string id = GetField(PendingRequest, kFieldSeparator, 3);
  PendingRequest.clear();
  if (const std::string folder = Profile().DataFolder; !folder.empty())
    Respond(folder, id, {"[201] Error in Data Transfer."});
}

void THostBridge::AbandonUpload() {
  UploadActive = false;
  UploadQueue.clear();
  // The editor learns that its copy did not reach the host.
  if (!PendingRequest.empty())
    AnswerPendingRequest();
}

void THostBridge::ResetUpload() {
  AbandonUpload();
  SetSessionStatus(link_->Connected() ? "Connected." : "Disconnected.");
}

void THostBridge::CheckUploadWatchdog() {
  if (UploadActive && clock_.Now() - LastUploadActivity > kUploadTimeout)
    ResetUpload();
}

} // namespace loomway
