// The host side of the editor bridge: frames cut out of the received stream and turned into
// files in the data folder, the editor's request files forwarded to the host (with the probe of
// the host's editor verb), and item uploads paced by the host's control bytes.
//
// Everything here runs on the window thread: the session hands it each received chunk in
// arrival order, and the timer's poll. Nothing is locked.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge_view.h"
#include "bridge/data_folder.h"
#include "platform/clock.h"
#include "platform/host_connection.h"
#include "text/host_charset.h"

namespace loomway {

namespace bridge {
inline constexpr char kFrameStart = '\x9F';
inline constexpr char kFrameEnd = '\x9B';
inline constexpr char kFieldSeparator = '\x03';
inline constexpr char kNextBatch = '\x04';
inline constexpr char kUploadDamaged = '\x05';
inline constexpr char kUploadComplete = '\x06';
inline constexpr char kLineContinues = '\x01';
inline constexpr std::string_view kUploadEnd = "\x01.\x02";

// A frame longer than this is dropped unread. Items on the host are at most a few megabytes;
// the limit only keeps a host that never ends a frame from taking all memory.
inline constexpr std::size_t kMaxFrameBytes = 64u << 20;
// Batches of upload lines between two of the host's "next batch" bytes.
inline constexpr int kUploadBatchLines = 50;
// An upload with no activity for this long is abandoned.
inline constexpr std::chrono::seconds kUploadTimeout{20};
inline constexpr std::chrono::seconds kProbeTimeout{5};

// The frame that announces an upload of `name`.
std::string UploadFrame(std::string_view name);
// The pieces that carry one upload line, each to be sent with WriteLn.
std::vector<std::string> UploadPieces(std::string_view line);
} // namespace bridge

// What the bridge reads of the connection profile in use, afresh each time it needs it.
struct TBridgeProfile {
  std::string ExeFolder;  // ends in "/"
  std::string DataFolder; // ExeFolder + encoded title + "/"
  std::string Host;
  bool EditorCheck = false;
};

class THostBridge {
public:
  THostBridge(TBridgeView &view, THostConnection &link, TClock &clock);
  // The connection the bridge writes to from now on (the session's, when a Go changes it).
  void UseConnection(THostConnection &link) { link_ = &link; }

  // The current profile's values; the session sets this.
  std::function<TBridgeProfile()> Profile;
  // Called for every complete host frame: the login is over once the bridge speaks.
  std::function<void()> StopAutoLogin;
  // Shows the bridge's own lines in the terminal, as if the host had sent them.
  std::function<void(std::string_view text)> ShowText;
  // The connection's character set; the session sets it as the connection opens. Under UTF-8 a
  // frame start or end byte that continues a character (as in "\xC3\x9F", "\xD0\x9B", or an
  // emoji's "\xF0\x9F") is text: frames start and end where a character may.
  THostCharSet CharSet = THostCharSet::PcLineDrawing;

  // Receive step 2: while an upload runs, takes its control bytes out of the chunk.
  void TakeControlBytes(std::string &chunk);
  // Receive step 3: cuts host frames out of the chunk and dispatches the complete ones. False when
  // an open frame swallowed the whole chunk, which then goes no further.
  bool CutFrames(std::string &chunk);
  void HandleHostFrame(std::string_view frame);
  // Drops a frame (and a UTF-8 character) left open by an earlier connection.
  void ResetFrame();

  void PollEditorRequests();
  void LaunchEditor();
  // The window is closing while a wait lets it handle its events: the probe is abandoned, the
  // upload reset, and no wait starts any more.
  void EndWaits();

  void PrepareUpload(const std::string &name);
  void SendUploadBatch();
  void FinishUpload(bool success);
  void ResetUpload();
  // Ends an upload that will not be finished (reset, watchdog, lost connection): the held request
  // is answered with the transfer error.
  void AbandonUpload();
  // The timer's watchdog: an upload silent for too long is reset.
  void CheckUploadWatchdog();

  bool InFrame = false;
  std::string FrameBuffer;
  bool EditorSessionActive = false;
  bool UploadActive = false;
  std::deque<std::string> UploadQueue;
  TClock::TimePoint LastUploadActivity{};
  std::string PendingRequest;
  int ProbeState = 0; // 0 idle, 1 waiting for "OK", 2 "OK" seen
  // True while a poll runs (the session's tick rests meanwhile).
  bool Polling = false;
  // Frames longer than this are dropped (tests lower it).
  std::size_t MaxFrameBytes = bridge::kMaxFrameBytes;
  // Where item and response files are written (tests put a failing disk there).
  TFileSystem *Files = &SystemFileSystem();

private:
  void SetSessionStatus(const std::string &text) { view_.SetStatusText(2, text); }
  // Passes the chunk's bytes before `end` to an open frame, or drops them when it is too long.
  void AppendToFrame(std::string_view bytes);
  // The first frame start or end byte at or after `at` that, under UTF-8, continues no character.
  // The chunk's bytes since the last frame start or end begin at `from`, where utf8Open_ holds.
  std::size_t FindFrameByte(char byte, std::string_view chunk, std::size_t at, std::size_t from) const;
  // Under UTF-8, carries to the next chunk what the character at the end of `bytes` still expects.
  void CarryOpenCharacter(std::string_view bytes);
  bool ProbeEditorVerb(); // true when the host answered "OK"
  struct TEditorRequest {
    std::filesystem::path File;
    std::string Id;
    std::string Text; // the lines joined, the id in field 3
  };
  // Reads a request file. Nothing for a file that is no request of ours, and for a malformed one,
  // which is answered and removed once an earlier poll has found it malformed too (else its name
  // goes into `malformed`).
  std::optional<TEditorRequest> ReadRequest(const std::filesystem::path &file, const TBridgeProfile &profile,
                                            std::set<std::string> &malformed);
  // Handles one request; false when the poll must end after it.
  bool HandleRequest(const TEditorRequest &request, bool probeFailed, const TBridgeProfile &profile);
  // Where an item frame's text goes: a file of the data folder that is not the program's own.
  std::optional<std::filesystem::path> ItemFile(const std::filesystem::path &folder,
                                                std::string_view name) const;
  void AnswerPendingRequest(); // with the transfer error
  // Writes a response of the program's own; one that could not be written is said in the
  // terminal.
  void Respond(const std::filesystem::path &folder, const std::string &id, const TLines &lines);
  // One line in the terminal: the file named was not written, and why; nothing while the data
  // folder is missing.
  void SayNotWritten(const std::filesystem::path &folder, const std::string &what, const std::string &reason);

  TBridgeView &view_;
  THostConnection *link_;
  TClock &clock_;
  bool dropping_ = false;   // the open frame outgrew the limit and is being skipped
  bool waitsEnded_ = false; // EndWaits was called
  // Under UTF-8: the continuation bytes the last character of the text, or of the open frame's
  // payload, still expects (0-3), carried from one chunk to the next. It starts afresh at each
  // frame start and end.
  int utf8Open_ = 0;
  // Request files the last poll found malformed.
  std::set<std::string> malformedSeen_;
};

} // namespace loomway
