/*
 * Runs one session of the demo host. Session goes in order through telnet negotiation, login, the
 * optional PinPort check and a command loop that dispatches each typed verb to the screens, the
 * item store or the editor bridge. All input and output go through a DemoLink. A session ends
 * either by returning from Run or by a SessionEnded thrown from any read or write, which RunOn
 * catches. RunSession wraps a socket. RunStdioSession puts standard input into raw, non-blocking
 * mode, builds a plain link on duplicates of standard input and output, and restores the terminal
 * afterwards.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "demo_bridge.h"
#include "demo_host.h"
#include "demo_link.h"
#include "demo_screens.h"
#include "demo_term_screen.h"
#include "pinport/pinport.h"
#include "platform/telnet_protocol.h"
#include "text/text_case.h"

namespace loomway::demo {

namespace {

std::string Upper(std::string_view s) {
  return UpperText(s);
}

// Local time as HH:MM:SS, for example "09:05:03". It is the PinPort stamp when PinTime is empty.
std::string ClockTimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

class Session {
public:
  Session(DemoLink &link, const DemoOptions &options, ItemStore &store)
      : link_(link), options_(options), store_(store) {}

  void Run() {
    if (options_.Negotiate)
      Negotiate();
    link_.Send("\r\nLoomway demo host (Pick-style)\r\n");
    if (options_.Login && !LogIn())
      return;
    if (options_.PinPort != 0 && !CheckPin())
      return;
    link_.Send("Welcome, " + user_ + ". Type HELP for the commands.\r\n");
    CommandLoop();
  }

private:
  void Negotiate() {
    using namespace telnet;
    // The host claims the echo (WILL ECHO), which is why ReadLine echoes typed characters itself.
    // The reply to DO TERMINAL-TYPE is handled inside Pump, and the wait lasts at most 20 × 100 ms
    // = 2 s. It stops early once the peer refuses the terminal type or has sent one.
    link_.SendCommand(Negotiation(kDo, kTerminalType) + Negotiation(kWill, kEcho) +
                      Negotiation(kWill, kSuppressGoAhead));
    // A telnet client answers at once; wait a little for the terminal type, as real hosts do.
    for (int i = 0; i < 20 && !(link_.PeerAnsweredTerminalType &&
                                (!link_.PeerWillTerminalType || !link_.TerminalType.empty()));
         ++i)
      link_.Pump(100);
  }

  // Three attempts, with the password read unechoed. After three failures Run returns before the
  // welcome. When Login is off, user_ keeps its default.
  bool LogIn() {
    for (int attempt = 0; attempt < 3; ++attempt) {
      link_.Send("login: ");
      const std::string user = link_.ReadLine(true);
      link_.Send("Password: ");
      const std::string password = link_.ReadLine(false);
      link_.Send("\r\n");
      if (user == options_.User && password == options_.Password) {
        user_ = user;
        return true;
      }
      link_.Send("Login incorrect\r\n");
    }
    return false;
  }

  bool CheckPin() {
    const std::string stamp = options_.PinTime.empty() ? ClockTimeStamp() : options_.PinTime;
    const std::string expected = options_.PinPort == 1 ? std::to_string(PinPortV1Answer(stamp))
                                                       : PinPortV2Answer(stamp, options_.Phrase);
    link_.Send(stamp + " ENTER PIN>>");
    const std::string answer = link_.ReadLine(false);
    link_.Send("\r\n");
    // An expected answer that is empty or "-1" is refused even when the typed answer equals it.
    if (answer != expected || expected.empty() || expected == "-1") {
      link_.Send("PIN rejected.\r\n");
      return false;
    }
    link_.Send("PIN accepted.\r\n");
    return true;
  }

  void CommandLoop() {
    for (;;) {
      link_.Send(":");
      const std::string line = link_.ReadLine(true);
      // The verb is the text up to the first space, upper-cased; rest is everything after that
      // space, as typed. "ct BIG" gives CT and "BIG". A line starting with a space gives an empty
      // verb and is skipped.
      const std::string verb = Upper(line.substr(0, line.find(' ')));
      const std::string rest = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
      if (verb.empty())
        continue;
      if (verb == "OFF" || verb == "LOGOFF" || verb == "EXIT" || verb == "QUIT") {
        link_.Send("Bye.\r\n");
        return;
      }
      if (verb == "VELLIX.COMMAND") {
        // A new EditorVerb is built for each use, so its pending uploads do not outlive the verb's
        // END.
        EditorVerb(link_, options_, store_).Run();
      } else if (verb == "HELP") {
        link_.Send(HelpText());
      } else if (verb == "DEMO" || verb == "VT100") {
        link_.Send(Vt100DemoScreen());
      } else if (verb == "TERM") {
        // The terminal the client announced, or the one named after the verb.
        link_.Send(TermScreen(rest.empty() ? link_.TerminalType : rest));
      } else if (verb == "PRINT") {
        link_.Send(PrintReport(store_.Names()));
      } else if (verb == "MENU") {
        Menu();
      } else if (verb == "FLOOD") {
        SendFlood(link_, rest);
      } else if (verb == "ECHO") {
        link_.Send(rest + "\r\n");
      } else if (verb == "WHO") {
        link_.Send("1 " + user_ + " " + (link_.TerminalType.empty() ? "?" : link_.TerminalType) + "\r\n");
      } else if (verb == "LIST" || verb == "ITEMS") {
        for (const auto &name : store_.Names())
          link_.Send(name + "\r\n");
      } else if (verb == "CT") {
        ShowItem(rest);
      } else {
        link_.Send("[3] Verb '" + verb + "' not found.\r\n");
      }
    }
  }

  // A full-screen menu driven by the cursor keys, Return and the function keys.
  void Menu() {
    // chosen wraps both ways: Up from 0 gives (0 + 5 - 1) % 5 = 4.
    int chosen = 0;
    std::string note = "Welcome to the menu.";
    for (;;) {
      link_.Send(MenuScreen(chosen, note));
      std::string sent;
      const MenuKey key = ReadMenuKey(link_, sent);
      note = "Key: " + sent;
      if (key == MenuKey::Up)
        chosen = (chosen + kMenuItemCount - 1) % kMenuItemCount;
      else if (key == MenuKey::Down)
        chosen = (chosen + 1) % kMenuItemCount;
      else if (key == MenuKey::Help)
        note = "Help: arrows move, Return or the number selects.";
      else if (key == MenuKey::Leave)
        break;
      else if (sent.size() == 2 && sent[0] >= '1' && sent[0] < '1' + kMenuItemCount)
        chosen = sent[0] - '1';
      // Only Return or a digit key goes on to run the chosen item; any other key just redraws the
      // menu with its note.
      if (key != MenuKey::Select && !(sent.size() == 2 && sent[0] >= '1' && sent[0] < '1' + kMenuItemCount))
        continue;
      // The last item leaves the menu just like F3 or F10.
      if (chosen == kMenuItemCount - 1)
        break;
      link_.Send("\x1b[2J\x1b[H");
      if (chosen == 0)
        link_.Send(HelpText());
      else if (chosen == 1)
        link_.Send("1 " + user_ + " " + (link_.TerminalType.empty() ? "?" : link_.TerminalType) + "\r\n");
      else if (chosen == 2)
        for (const auto &name : store_.Names())
          link_.Send(name + "\r\n");
      else
        link_.Send(Vt100DemoScreen() + "\r\n");
      link_.Send("\r\nPress Return for the menu.");
      // Waits for Return; every other key, escape sequences included, is read and ignored.
      while (ReadMenuKey(link_, sent) != MenuKey::Select) {
      }
      note = std::string("Back from \"") + kMenuItems[chosen] + "\".";
    }
    // Clears the screen so the command prompt starts on a clean page.
    link_.Send("\x1b[2J\x1b[H");
  }

  void ShowItem(const std::string &name) {
    std::vector<std::string> lines;
    if (!store_.Get(name, lines)) {
      link_.Send("[202] '" + name + "' not on file.\r\n");
      return;
    }
    link_.Send("    " + name + "\r\n");
    char number[32];
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Lines are numbered 001, 002 and so on, with at least three digits, after the name's
      // heading indented four spaces.
      std::snprintf(number, sizeof number, "%03zu ", i + 1);
      link_.Send(number + lines[i] + "\r\n");
    }
  }

  DemoLink &link_;
  const DemoOptions &options_;
  ItemStore &store_;
  std::string user_ = "demo";
};

} // namespace

namespace {

void RunOn(DemoLink &link, const DemoOptions &options, ItemStore &store) {
  try {
    Session(link, options, store).Run();
  } catch (const SessionEnded &e) {
    if (options.Verbose)
      std::cerr << "demo-host: session ended: " << e.what() << "\n";
  } catch (const std::exception &e) {
    std::cerr << "demo-host: session failed: " << e.what() << "\n";
  }
}

} // namespace

void RunSession(int fd, const DemoOptions &options, ItemStore &store, const std::atomic<bool> &stop) {
  DemoLink link(fd, stop, options.IdleSeconds);
  RunOn(link, options, store);
}

void RunStdioSession(const DemoOptions &options, ItemStore &store, const std::atomic<bool> &stop) {
  // A terminal (sshd's pseudo-terminal) passes every byte as it is, as a Pick host's does.
  termios saved{};
  // Raw mode applies only when standard input is a terminal whose attributes could be read, and
  // those saved attributes are put back at the end. cfmakeraw turns off the terminal's echo and
  // line editing, so the host sees each byte and echoes it itself.
  const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios raw = saved;
    cfmakeraw(&raw);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO})
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  DemoOptions plain = options;
  plain.Negotiate = false; // no telnet on this path
  // The link gets duplicates, so its Close shuts only those and leaves standard input and output
  // open.
  DemoLink link(dup(STDIN_FILENO), dup(STDOUT_FILENO), stop, plain.IdleSeconds);
  // TERM stands in for the terminal type that telnet negotiation would have supplied, since
  // negotiation is off here.
  if (const char *type = std::getenv("TERM"))
    link.TerminalType = type;
  RunOn(link, plain, store);
  link.Close();
  if (terminal)
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

} // namespace loomway::demo
