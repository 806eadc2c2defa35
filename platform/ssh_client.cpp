#include "platform/ssh_client.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

#include <libssh/libssh.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/client_events.h"
#include "platform/ssh_auth.h"
#include "platform/ssh_config.h"
#include "platform/ssh_known_hosts.h"
#include "platform/tcp_connect.h"
#include "platform/text_file.h"

namespace loomway {

namespace {

constexpr std::size_t kReadSize = 1024;
constexpr int kReadsPerRound = 64;         // then writes get their turn
constexpr std::size_t kWriteSlice = 32768; // one channel write at most
constexpr int kHeldPollMs = 5;             // how often a held-off reader looks again
constexpr int kIdlePollMs = 1000;          // nothing to do: a stop wakes it anyway
constexpr int kPasswordAsks = 3;           // as OpenSSH's NumberOfPasswordPrompts
constexpr int kPassphraseAsks = 3;
constexpr int kInteractiveRounds = 20;
constexpr int kGoodbyeMs = 200; // what the channel's close and the disconnect may take to go out
// Host key algorithms in OpenSSH's order of preference; the types known for the host go first.
constexpr std::string_view kHostKeyAlgorithms[] = {"ssh-ed25519",         "ecdsa-sha2-nistp256",
                                                   "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp521",
                                                   "rsa-sha2-512",        "rsa-sha2-256"};

bool Exists(const std::string &path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::string Join(const std::vector<std::string> &parts, std::string_view separator) {
  std::string text;
  for (const std::string &part : parts)
    text += (text.empty() ? "" : std::string(separator)) + part;
  return text;
}

// The key type, as known_hosts names it, that signs with a host key algorithm.
std::string_view TypeOfAlgorithm(std::string_view algorithm) {
  return algorithm.rfind("rsa-sha2-", 0) == 0 ? "ssh-rsa" : algorithm;
}

struct TKeyHolder {
  ssh_key Key = nullptr;
  ~TKeyHolder() {
    if (Key)
      ssh_key_free(Key);
  }
};

} // namespace

using client::Fail;
using client::Raise;
using client::RaiseConnectEvents;
using client::RaiseDisconnectEvents;
using client::RaiseQuietly;

namespace {

// libssh writes a packet at once only when its own poll has seen the socket writable since its
// last write; ssh_disconnect drops what it could not write with the socket. One such poll (and
// the writes it lets out) first, so the session's disconnect reaches the server.
void LetWritesOut(ssh_session ssh) {
  if (ssh_event event = ssh_event_new()) {
    if (ssh_event_add_session(event, ssh) == SSH_OK) {
      ssh_event_dopoll(event, 0);
      ssh_event_remove_session(event, ssh);
    }
    ssh_event_free(event);
  }
}

} // namespace

TSshEnvironment TSshEnvironment::FromSystem() {
  TSshEnvironment environment;
  const passwd *entry = ::getpwuid(::geteuid());
  const char *home = std::getenv("HOME");
  environment.Home = home && *home ? home : entry ? entry->pw_dir : "";
  while (environment.Home.size() > 1 && environment.Home.back() == '/')
    environment.Home.pop_back();
  environment.LocalUser = entry ? entry->pw_name : "";
  environment.SshFolder = environment.Home + "/.ssh";
  if (const char *agent = std::getenv("SSH_AUTH_SOCK"))
    environment.AgentSocket = agent;
  return environment;
}

namespace {

// What the user's OpenSSH files settle for one connection before the host is reached.
struct TTarget {
  TSshHostConfig Config;
  TSshConfigContext Context;
  std::string HostName, User, AgentSocket;
  // The host's name in known_hosts, and (off port 22, without an alias) its name without the
  // port, which `ssh` also looks at.
  std::string KnownName, PortlessName;
  int Port = 22;
  std::vector<std::string> UserKnownHosts;
  TKnownHosts Known;
};

TTarget ReadTarget(const std::string &host, int port, const std::string &loginUser,
                   const TSshEnvironment &environment, const std::atomic<bool> &stop) {
  TTarget t;
  t.Context = {environment.Home, environment.LocalUser};
  t.Config =
      ReadSshConfig(host, {environment.SshFolder + "/config", environment.SystemConfig}, t.Context, &stop);
  t.HostName = t.Config.HostName;
  t.Port = port == 22 && t.Config.Port != 0 ? t.Config.Port : port;
  t.User = !loginUser.empty() ? loginUser : !t.Config.User.empty() ? t.Config.User : environment.LocalUser;
  if (t.User.empty())
    Fail("No user name to log in to " + host + " with.");
  const auto expand = [&t, &host](const std::string &text) {
    return ExpandSshTokens(text, t.Context, t.HostName, t.User, t.Port, host);
  };
  if (t.Config.HostKeyAlias.empty()) {
    t.KnownName = KnownHostName(t.HostName, t.Port);
    if (t.Port != 22)
      t.PortlessName = KnownHostName(t.HostName, 22);
  } else {
    t.KnownName = KnownHostName(t.Config.HostKeyAlias, 22);
  }
  for (const std::string &file : t.Config.UserKnownHostsFiles)
    t.UserKnownHosts.push_back(expand(file));
  if (t.UserKnownHosts.empty())
    t.UserKnownHosts = {environment.SshFolder + "/known_hosts", environment.SshFolder + "/known_hosts2"};
  std::vector<std::string> knownFiles = t.UserKnownHosts;
  knownFiles.insert(knownFiles.end(), environment.SystemKnownHosts.begin(),
                    environment.SystemKnownHosts.end());
  t.Known = TKnownHosts::Read(knownFiles);
  t.AgentSocket = environment.AgentSocket;
  if (t.Config.IdentityAgent) {
    const std::string &agent = *t.Config.IdentityAgent;
    t.AgentSocket = agent == "none"            ? std::string()
                    : agent == "SSH_AUTH_SOCK" ? environment.AgentSocket
                                               : expand(agent);
  }
  return t;
}

} // namespace

// One connection's libssh state and what its setup has settled. Used by the thread that runs
// Connect until the I/O thread starts, then by the I/O thread alone.
struct TSshClient::TSession : TTarget {
  ssh_session Ssh = nullptr;
  ssh_channel Channel = nullptr;
  int Fd = -1;
  // The socket's identity: libssh closes a socket it was given on some errors and not
  // otherwise, so it is closed at the end only if it is still this very socket (a number that
  // was closed and reused since belongs to another inode).
  dev_t FdDevice = 0;
  ino_t FdInode = 0;
  bool HostKeyRecorded = false; // the host's key matched a line of known_hosts

  // The time the host may still take; the user's answers do not count.
  std::chrono::steady_clock::time_point Deadline;
  int TimeoutMs = 0;
  std::vector<std::string> Notes; // what failed on the way in, for the user

  // The password source: a remembered one first, then asked ones.
  bool RememberedUsed = false;
  int PasswordAsks = 0;
  std::string Password;
  bool PasswordTyped = false, PasswordRemember = false;

  ~TSession() {
    WipeSecret(Password);
    // An orderly end the server acts on at once: the channel's close, then the session's
    // disconnect, each let out within kGoodbyeMs, before the socket closes.
    const bool live = Ssh && ssh_is_connected(Ssh) != 0;
    if (live && Channel && ssh_channel_is_open(Channel) != 0)
      ssh_channel_close(Channel);
    if (Channel)
      ssh_channel_free(Channel);
    if (live) {
      ssh_blocking_flush(Ssh, kGoodbyeMs);
      LetWritesOut(Ssh);
    }
    if (Ssh) {
      ssh_disconnect(Ssh);
      ssh_free(Ssh);
    }
    struct stat info {};
    if (Fd >= 0 && ::fstat(Fd, &info) == 0 && info.st_dev == FdDevice && info.st_ino == FdInode)
      ::close(Fd);
  }
};

TSshClient::TSshClient() {
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  queue_.OnAdded = [this] {
    const std::uint64_t one = 1;
    if (wakeFd_ >= 0)
      (void)!::write(wakeFd_, &one, sizeof one);
  };
}

TSshClient::~TSshClient() {
  try {
    Disconnect();
  } catch (...) {
  }
  StopIo();
  FreeSession();
  if (wakeFd_ >= 0)
    ::close(wakeFd_);
}

void TSshClient::Connect(const std::string &host, int port, int timeoutMs) {
  Host = host;
  Port = port;
  Connect(timeoutMs);
}

void TSshClient::SetTransport(TProtocol protocol, const TSshLogin &login) {
  if (protocol != TProtocol::Ssh)
    Fail("This connection speaks only SSH.");
  Login = login;
}

void TSshClient::SetTerminalType(std::string_view name) {
  terminalType_ = IsTerminalTypeName(name) ? name : kDefaultTerminalType;
  for (char &c : terminalType_)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
}

void TSshClient::Connect(int timeoutMs) {
  if (connecting_)
    Fail("A connection is already being opened.");
  if (open_)
    Fail("Already connected.");
  StopIo(); // what is left of a connection the host closed
  FreeSession();
  connecting_ = true;
  cancelConnect_ = false;
  try {
    Open(timeoutMs);
  } catch (...) {
    FreeSession();
    connecting_ = false;
    throw;
  }
  connecting_ = false;
  queue_.Limit = OutgoingLimit;
  queue_.Reset();
  written_ = breakAfter_ = 0;
  breaksPending_ = 0;
  stopping_ = false;
  open_ = true;
  RaiseConnectEvents(OnConnected, OnConnect, [this] {
    open_ = false;
    FreeSession();
  });
  if (open_ && session_) { // not when a handler has already disconnected
    ioDone_ = false;
    io_ = std::thread(&TSshClient::IoLoop, this);
  }
}

// Runs `work` on a thread of its own while the caller waits in short steps with OnWaiting
// between them, so files that take long to read (an Include of a slow mount, a glob over a big
// tree) leave the window alive. A cancel or the time-out ends the wait and raises `stop`, at
// which the work gives up at its next file; the thread holds nothing of the client's.
template <typename Result>
Result TSshClient::Aside(std::function<Result(const std::atomic<bool> &stop)> work,
                         std::chrono::steady_clock::time_point deadline, const std::string &what) {
  struct TShared {
    std::atomic<bool> Stop{false};
    std::mutex Mutex;
    std::condition_variable Done;
    bool Finished = false;
    std::optional<Result> Value;
    std::optional<std::string> Error;
  };
  const auto shared = std::make_shared<TShared>();
  // A failure crosses back as its message, not as the exception object: the two threads would
  // otherwise share that object and the last to let go of it could be either.
  std::thread([shared, work = std::move(work)] {
    std::optional<Result> value;
    std::optional<std::string> error;
    try {
      value.emplace(work(shared->Stop));
    } catch (const std::exception &failure) {
      error = failure.what();
    } catch (...) {
      error = "Reading the SSH files failed.";
    }
    std::lock_guard lock(shared->Mutex);
    shared->Value = std::move(value);
    shared->Error = error;
    shared->Finished = true;
    shared->Done.notify_all();
  }).detach();
  for (;;) {
    {
      std::unique_lock lock(shared->Mutex);
      if (shared->Done.wait_for(lock, std::chrono::milliseconds(kConnectStepMs),
                                [&shared] { return shared->Finished; })) {
        if (shared->Error)
          Fail(*shared->Error);
        return std::move(*shared->Value);
      }
    }
    const bool cancelled = cancelConnect_;
    if (cancelled || std::chrono::steady_clock::now() >= deadline) {
      shared->Stop = true;
      if (cancelled)
        throw TConnectCancelled();
      Fail(what + " took longer than the connect's time-out.");
    }
    Raise(OnWaiting);
  }
}

void TSshClient::Open(int timeoutMs) {
  session_ = new TSession;
  TSession &s = *session_;
  s.TimeoutMs = timeoutMs;
  // The files' reading counts against the time-out, so nothing of ~/.ssh can make it endless.
  s.Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  static_cast<TTarget &>(s) = Aside<TTarget>(
      [host = Host, port = Port, user = Login.User, environment = Environment](
          const std::atomic<bool> &stop) { return ReadTarget(host, port, user, environment, stop); },
      s.Deadline, "Reading the SSH configuration and known hosts");
  account_ = s.User + "@" + Host;
  // A route the configuration mandates and this client cannot take is no reason to go straight
  // to the host; anything else not followed is said once, and the connection goes on.
  for (const TSshUnfollowed &item : s.Config.Unfollowed)
    if (item.Route)
      Fail(item.Message());
  for (const TSshUnfollowed &item : s.Config.Unfollowed)
    if (OnNotice)
      OnNotice(item.Message());

  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(s.Deadline - std::chrono::steady_clock::now());
  s.Fd = OpenTcpConnection(s.HostName, s.Port, static_cast<int>(std::max<std::int64_t>(left.count(), 1)),
                           OnWaiting, [this] { return cancelConnect_.load(); });
  if (struct stat info{}; ::fstat(s.Fd, &info) == 0) {
    s.FdDevice = info.st_dev;
    s.FdInode = info.st_ino;
  }

  s.Ssh = ssh_new();
  if (!s.Ssh)
    Fail("Could not start an SSH session.");
  // The algorithms of the key types known for the host are asked for first, as OpenSSH does, so
  // a host with several keys shows one the user has accepted before. Both groups keep OpenSSH's
  // order of preference, never the file's: a stale line of one type before the right line of
  // another must not make the host show the stale type.
  const std::vector<std::string> knownTypes = s.Known.KnownTypes(s.KnownName);
  const auto known = [&knownTypes](std::string_view algorithm) {
    return std::any_of(knownTypes.begin(), knownTypes.end(),
                       [algorithm](const std::string &type) { return TypeOfAlgorithm(algorithm) == type; });
  };
  std::vector<std::string> algorithms;
  for (const bool first : {true, false})
    for (const std::string_view algorithm : kHostKeyAlgorithms)
      if (known(algorithm) == first)
        algorithms.emplace_back(algorithm);
  const std::string hostKeys = Join(algorithms, ",");
  const int no = 0;
  const unsigned int port = static_cast<unsigned int>(s.Port);
  // libssh reads no file of its own: the configuration, known hosts and keys are ours.
  if (ssh_options_set(s.Ssh, SSH_OPTIONS_PROCESS_CONFIG, &no) != SSH_OK ||
      ssh_options_set(s.Ssh, SSH_OPTIONS_SSH_DIR, Environment.SshFolder.c_str()) != SSH_OK ||
      ssh_options_set(s.Ssh, SSH_OPTIONS_HOST, s.HostName.c_str()) != SSH_OK ||
      ssh_options_set(s.Ssh, SSH_OPTIONS_PORT, &port) != SSH_OK ||
      ssh_options_set(s.Ssh, SSH_OPTIONS_USER, s.User.c_str()) != SSH_OK ||
      ssh_options_set(s.Ssh, SSH_OPTIONS_HOSTKEYS, hostKeys.c_str()) != SSH_OK ||
      ssh_options_set(s.Ssh, SSH_OPTIONS_FD, &s.Fd) != SSH_OK ||
      (!s.AgentSocket.empty() &&
       ssh_options_set(s.Ssh, SSH_OPTIONS_IDENTITY_AGENT, s.AgentSocket.c_str()) != SSH_OK))
    Fail(std::string("Could not set up the SSH session: ") + ssh_get_error(s.Ssh));
  ssh_set_blocking(s.Ssh, 0);

  const int rc = Drive([&s] { return ssh_connect(s.Ssh); }, SSH_AGAIN);
  if (rc != SSH_OK)
    Fail("The SSH connection to " + s.KnownName + " failed: " + ssh_get_error(s.Ssh));
  CheckHostKey();
  Authenticate();
  OpenShell();
}

// Runs a libssh call that answers "again" until it gives its result, waiting for the host in
// short steps with OnWaiting between them, within what is left of the time-out.
int TSshClient::Drive(const std::function<int()> &call, int again) {
  TSession &s = *session_;
  for (;;) {
    const int rc = call();
    if (rc != again)
      return rc;
    if (cancelConnect_)
      throw TConnectCancelled();
    if (std::chrono::steady_clock::now() >= s.Deadline)
      Fail("The host " + s.KnownName + " did not complete the SSH login within " +
           std::to_string(s.TimeoutMs) + " ms.");
    pollfd p{ssh_get_fd(s.Ssh), POLLIN, 0};
    if ((ssh_get_poll_flags(s.Ssh) & SSH_WRITE_PENDING) != 0)
      p.events |= POLLOUT;
    ::poll(&p, 1, kConnectStepMs);
    Raise(OnWaiting);
  }
}

// Runs a question to the user; the time it takes is not the host's.
template <typename Answer> Answer TSshClient::Ask(const std::function<Answer()> &question) {
  const auto asked = std::chrono::steady_clock::now();
  Answer answer = question();
  session_->Deadline += std::chrono::steady_clock::now() - asked;
  if (cancelConnect_)
    throw TConnectCancelled();
  return answer;
}

void TSshClient::CheckHostKey() {
  TSession &s = *session_;
  TKeyHolder key;
  char *base64 = nullptr;
  if (ssh_get_server_publickey(s.Ssh, &key.Key) != SSH_OK ||
      ssh_pki_export_pubkey_base64(key.Key, &base64) != SSH_OK)
    Fail("The host " + s.KnownName + " sent no usable host key.");
  std::string blob;
  const bool decoded = Base64Decode(base64, blob);
  ssh_string_free_char(base64);
  const std::string type = ssh_key_type_to_char(ssh_key_type(key.Key));
  if (!decoded)
    Fail("The host " + s.KnownName + " sent no usable host key.");
  const THostKeyCheck check = s.Known.Check(s.KnownName, blob, s.PortlessName);
  switch (check.Status) {
  case THostKeyStatus::Known: s.HostKeyRecorded = true; return;
  case THostKeyStatus::Changed:
  case THostKeyStatus::Revoked: Fail(ChangedHostKeyText(s.KnownName, type, blob, check));
  case THostKeyStatus::Unknown: break;
  }
  const std::string question = UnknownHostKeyText(s.KnownName, type, blob);
  if (!Prompts)
    Fail(question + "\nThe host's key is not known, so the connection was refused.");
  const THostKeyAnswer answer = Ask<THostKeyAnswer>([&] { return Prompts->AskHostKey(question); });
  if (answer == THostKeyAnswer::Cancel)
    throw TConnectCancelled();
  if (answer == THostKeyAnswer::ConnectAndRemember)
    AddKnownHost(s.UserKnownHosts.front(), KnownHostsLine(s.KnownName, type, blob, s.Config.HashKnownHosts));
}

std::optional<std::string> TSshClient::NextPassword(const std::string &prompt) {
  TSession &s = *session_;
  WipeSecret(s.Password);
  s.PasswordTyped = s.PasswordRemember = false;
  if (!s.RememberedUsed && !Login.Password.empty()) {
    s.RememberedUsed = true;
    // A key the user has just let through may be an impostor's: the remembered password goes
    // only to a host that showed a key recorded before, and is typed otherwise.
    if (s.HostKeyRecorded)
      return Login.Password;
    s.Notes.push_back("The remembered password is sent only to a host whose key was known before.");
  }
  if (!Prompts || s.PasswordAsks >= kPasswordAsks)
    return std::nullopt;
  ++s.PasswordAsks;
  std::optional<TSecretAnswer> answer = Ask<std::optional<TSecretAnswer>>([&] {
    return Prompts->AskPassword(account_, prompt, Join(s.Notes, "\n"), Login.CanRemember,
                                !Login.Password.empty());
  });
  if (!answer)
    throw TConnectCancelled();
  s.Password = std::move(answer->Secret);
  s.PasswordTyped = true;
  s.PasswordRemember = answer->Remember;
  return s.Password;
}

void TSshClient::PasswordAccepted() {
  TSession &s = *session_;
  if (s.PasswordTyped && Login.OnPasswordChoice)
    Login.OnPasswordChoice(s.Password, s.PasswordRemember);
  WipeSecret(s.Password);
}

void TSshClient::PasswordRefused() {
  TSession &s = *session_;
  s.Notes.push_back(s.PasswordTyped ? "The password was refused." : "The remembered password was refused.");
}

[[noreturn]] void TSshClient::ClosedDuringLogin() {
  TSession &s = *session_;
  std::string error = ssh_get_error(s.Ssh);
  Fail("The host " + s.KnownName + " closed the connection during the login" +
       (error.empty() ? std::string(".") : ": " + error + "."));
}

// The key file's private half, or nothing when it cannot be had (the reason goes to the notes
// when the user named the file).
ssh_key_struct *TSshClient::LoadPrivateKey(const TAuthStep &step) {
  TSession &s = *session_;
  const auto note = [&](const std::string &reason) {
    s.Notes.push_back("Key file \"" + step.KeyFile + "\": " + reason);
    return nullptr;
  };
  std::string text;
  try {
    text = ReadFileBytes(step.KeyFile);
  } catch (const std::exception &error) {
    return note(std::string("cannot be read (") + error.what() + ").");
  }
  ssh_key key = nullptr;
  switch (KeyFileKind(text)) {
  case TKeyFileKind::PublicKey: WipeSecret(text); return note("holds a public key, not a private one.");
  case TKeyFileKind::Unknown: WipeSecret(text); return note("is not a private key.");
  case TKeyFileKind::PrivateKey: {
    const int rc = ssh_pki_import_privkey_base64(text.c_str(), nullptr, nullptr, nullptr, &key);
    WipeSecret(text);
    if (rc != SSH_OK)
      return note("is a private key of a kind this program cannot use.");
    return key;
  }
  case TKeyFileKind::EncryptedPrivateKey: break;
  }
  if (!Prompts) {
    WipeSecret(text);
    return note("needs its passphrase.");
  }
  for (int attempt = 0; attempt < kPassphraseAsks; ++attempt) {
    std::optional<std::string> phrase =
        Ask<std::optional<std::string>>([&] { return Prompts->AskPassphrase(step.KeyFile, attempt > 0); });
    if (!phrase) {
      WipeSecret(text);
      return note("skipped: no passphrase was given.");
    }
    const int rc = ssh_pki_import_privkey_base64(text.c_str(), phrase->c_str(), nullptr, nullptr, &key);
    WipeSecret(*phrase);
    if (rc == SSH_OK) {
      WipeSecret(text);
      return key;
    }
  }
  WipeSecret(text);
  return note("the passphrase is wrong.");
}

// True when the login is complete; false to go on with the next way in.
bool TSshClient::TryKeyFile(const TAuthStep &step) {
  TSession &s = *session_;
  if (!Exists(step.KeyFile)) {
    if (step.Named)
      s.Notes.push_back("Key file \"" + step.KeyFile + "\": no such file.");
    return false;
  }
  // The public half beside it asks the host first, so no passphrase is asked for a key the
  // host would refuse anyway.
  if (TKeyHolder pub; Exists(step.KeyFile + ".pub") &&
                      ssh_pki_import_pubkey_file((step.KeyFile + ".pub").c_str(), &pub.Key) == SSH_OK) {
    const int offered =
        Drive([&] { return ssh_userauth_try_publickey(s.Ssh, nullptr, pub.Key); }, SSH_AUTH_AGAIN);
    if (offered == SSH_AUTH_ERROR)
      ClosedDuringLogin();
    if (offered != SSH_AUTH_SUCCESS)
      return false;
  }
  TKeyHolder key;
  key.Key = LoadPrivateKey(step);
  if (!key.Key)
    return false;
  return Finish(Drive([&] { return ssh_userauth_publickey(s.Ssh, nullptr, key.Key); }, SSH_AUTH_AGAIN));
}

bool TSshClient::TryKeyboardInteractive() {
  TSession &s = *session_;
  for (int typed = 0; typed < kPasswordAsks + 1; ++typed) {
    int rc = Drive([&] { return ssh_userauth_kbdint(s.Ssh, nullptr, nullptr); }, SSH_AUTH_AGAIN);
    bool askedPassword = false;
    for (int round = 0; rc == SSH_AUTH_INFO && round < kInteractiveRounds; ++round) {
      const int count = ssh_userauth_kbdint_getnprompts(s.Ssh);
      std::vector<TInteractivePrompt> prompts;
      for (int i = 0; i < count; ++i) {
        char echo = 0;
        const char *text = ssh_userauth_kbdint_getprompt(s.Ssh, static_cast<unsigned>(i), &echo);
        prompts.push_back({text ? text : "", echo != 0});
      }
      std::vector<std::string> answers;
      if (prompts.size() == 1 && !prompts[0].Echo) {
        // One hidden question is the password, whatever the server calls it.
        std::optional<std::string> password = NextPassword(prompts[0].Text);
        if (!password)
          return false;
        answers.push_back(*password);
        askedPassword = true;
      } else if (!prompts.empty()) {
        if (!Prompts)
          return false;
        const std::string name = ssh_userauth_kbdint_getname(s.Ssh);
        const std::string instruction = ssh_userauth_kbdint_getinstruction(s.Ssh);
        std::optional<std::vector<std::string>> given = Ask<std::optional<std::vector<std::string>>>(
            [&] { return Prompts->AskKeyboardInteractive(name, instruction, prompts); });
        if (!given)
          throw TConnectCancelled();
        answers = std::move(*given);
        answers.resize(prompts.size());
      }
      for (std::size_t i = 0; i < answers.size(); ++i) {
        ssh_userauth_kbdint_setanswer(s.Ssh, static_cast<unsigned>(i), answers[i].c_str());
        WipeSecret(answers[i]);
      }
      rc = Drive([&] { return ssh_userauth_kbdint(s.Ssh, nullptr, nullptr); }, SSH_AUTH_AGAIN);
    }
    if (rc == SSH_AUTH_SUCCESS && askedPassword)
      PasswordAccepted();
    if (Finish(rc) || rc != SSH_AUTH_DENIED || !askedPassword)
      return rc == SSH_AUTH_SUCCESS;
    PasswordRefused();
  }
  return false;
}

bool TSshClient::TryPassword() {
  TSession &s = *session_;
  while (std::optional<std::string> password = NextPassword({})) {
    const int rc =
        Drive([&] { return ssh_userauth_password(s.Ssh, nullptr, password->c_str()); }, SSH_AUTH_AGAIN);
    WipeSecret(*password);
    if (rc == SSH_AUTH_SUCCESS)
      PasswordAccepted();
    if (Finish(rc) || rc != SSH_AUTH_DENIED)
      return rc == SSH_AUTH_SUCCESS;
    PasswordRefused();
  }
  return false;
}

// The result of one attempt: true when logged in; a partial success asks for more (the host's
// list of ways in is read again); a lost connection ends the login.
bool TSshClient::Finish(int rc) {
  if (rc == SSH_AUTH_SUCCESS)
    return true;
  if (rc == SSH_AUTH_PARTIAL)
    methods_ = ssh_userauth_list(session_->Ssh, nullptr);
  if (rc == SSH_AUTH_ERROR || ssh_is_connected(session_->Ssh) == 0)
    ClosedDuringLogin();
  return false;
}

void TSshClient::Authenticate() {
  TSession &s = *session_;
  const int none = Drive([&s] { return ssh_userauth_none(s.Ssh, nullptr); }, SSH_AUTH_AGAIN);
  if (Finish(none))
    return;
  methods_ = ssh_userauth_list(s.Ssh, nullptr);
  TAuthInputs inputs;
  inputs.AgentAvailable = !s.AgentSocket.empty();
  inputs.ProfileKeyFile = Login.KeyFile;
  for (const std::string &file : s.Config.IdentityFiles)
    inputs.ConfigKeyFiles.push_back(ExpandSshTokens(file, s.Context, s.HostName, s.User, s.Port, Host));
  inputs.IdentitiesOnly = s.Config.IdentitiesOnly;
  inputs.SshFolder = Environment.SshFolder;
  for (const TAuthStep &step : PlanAuthentication(inputs)) {
    bool done = false;
    switch (step.Kind) {
    case TAuthKind::Agent:
      if ((methods_ & SSH_AUTH_METHOD_PUBLICKEY) != 0) {
        const int rc = Drive([&s] { return ssh_userauth_agent(s.Ssh, nullptr); }, SSH_AUTH_AGAIN);
        // An agent that cannot be reached is passed over; a host that went away is not.
        done = rc == SSH_AUTH_ERROR && ssh_is_connected(s.Ssh) != 0 ? false : Finish(rc);
      }
      break;
    case TAuthKind::KeyFile:
      if ((methods_ & SSH_AUTH_METHOD_PUBLICKEY) != 0)
        done = TryKeyFile(step);
      break;
    case TAuthKind::KeyboardInteractive:
      if ((methods_ & SSH_AUTH_METHOD_INTERACTIVE) != 0)
        done = TryKeyboardInteractive();
      break;
    case TAuthKind::Password:
      if ((methods_ & SSH_AUTH_METHOD_PASSWORD) != 0)
        done = TryPassword();
      break;
    }
    if (done)
      return;
  }
  // As OpenSSH says it: the ways in the host offers.
  std::vector<std::string> offered;
  for (const auto &[bit, name] :
       {std::pair{SSH_AUTH_METHOD_PUBLICKEY, "publickey"},
        std::pair{SSH_AUTH_METHOD_INTERACTIVE, "keyboard-interactive"},
        std::pair{SSH_AUTH_METHOD_PASSWORD, "password"}, std::pair{SSH_AUTH_METHOD_HOSTBASED, "hostbased"},
        std::pair{SSH_AUTH_METHOD_GSSAPI_MIC, "gssapi-with-mic"}})
    if ((methods_ & bit) != 0)
      offered.emplace_back(name);
  std::string message = "Permission denied for " + account_ + " (" + Join(offered, ",") + ").";
  if (!s.Notes.empty())
    message += "\n" + Join(s.Notes, "\n");
  Fail(message);
}

void TSshClient::OpenShell() {
  TSession &s = *session_;
  s.Channel = ssh_channel_new(s.Ssh);
  if (!s.Channel)
    Fail("Could not open a session on " + s.KnownName + ".");
  const auto step = [&](const std::function<int()> &call, const std::string &what) {
    if (Drive(call, SSH_AGAIN) != SSH_OK)
      Fail("The host " + s.KnownName + " refused " + what + ": " + ssh_get_error(s.Ssh));
  };
  step([&s] { return ssh_channel_open_session(s.Channel); }, "a session");
  const int columns = columns_, rows = rows_;
  step([&] { return ssh_channel_request_pty_size(s.Channel, terminalType_.c_str(), columns, rows); },
       "a terminal");
  step([&s] { return ssh_channel_request_shell(s.Channel); }, "a shell");
}

void TSshClient::Write(std::string_view bytes) {
  if (!open_)
    Fail("Not connected.");
  queue_.Add(bytes);
  written_ += bytes.size();
  lastWrite_ = std::chrono::steady_clock::now().time_since_epoch().count();
}

void TSshClient::WriteLn(std::string_view bytes) {
  std::string line(bytes);
  line += "\r\n";
  Write(line);
}

void TSshClient::SendCh(char c) {
  Write(std::string_view(&c, 1));
}

void TSshClient::SetTerminalSize(int columns, int rows) {
  if (columns <= 0 || rows <= 0 || (columns == columns_ && rows == rows_))
    return;
  columns_ = columns;
  rows_ = rows;
  sizeChanged_ = true;
  if (queue_.OnAdded)
    queue_.OnAdded(); // wakes the I/O thread, which tells the host
}

void TSshClient::SendBreak() {
  if (!open_)
    Fail("Not connected.");
  breakAfter_ = written_.load();
  ++breaksPending_;
  if (queue_.OnAdded)
    queue_.OnAdded(); // wakes the I/O thread, which sends it
}

void TSshClient::Disconnect() {
  if (connecting_) {
    cancelConnect_ = true; // Connect gives up at its next step
    if (Prompts)
      Prompts->CancelQuestion();
    return;
  }
  const bool wasOpen = ClaimClose();
  // What the program wrote last (a logoff line) still goes out, unless the host is not reading;
  // and the host gets the rest of that time to act on it (end the session itself) before the
  // channel's close hangs its terminal up.
  const auto lastWrite =
      std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lastWrite_));
  if (wasOpen && io_.joinable() &&
      std::chrono::steady_clock::now() - lastWrite < std::chrono::milliseconds(kFlushMs)) {
    const auto deadline = lastWrite + std::chrono::milliseconds(kFlushMs);
    queue_.WaitDrained(std::chrono::milliseconds(kFlushMs));
    std::unique_lock lock(ioMutex_);
    ioEnded_.wait_until(lock, deadline, [this] { return ioDone_; });
  }
  StopIo();
  const std::exception_ptr failure = wasOpen ? RaiseDisconnectEvents(OnDisconnected, OnDisconnect) : nullptr;
  if (!io_.joinable())
    FreeSession();
  if (failure)
    std::rethrow_exception(failure);
}

void TSshClient::StopIo() {
  stopping_ = true;
  queue_.Stop();
  if (queue_.OnAdded)
    queue_.OnAdded();
  // From the I/O thread itself (a handler that disconnects) the loop only ends; the next
  // Connect, Disconnect or the destructor on another thread joins it.
  if (io_.joinable() && io_.get_id() != std::this_thread::get_id())
    io_.join();
}

void TSshClient::FreeSession() {
  if (io_.joinable())
    return;
  delete session_;
  session_ = nullptr;
}

void TSshClient::IoLoop() {
  TSession &s = *session_;
  char buf[kReadSize];
  std::string sending;
  std::size_t sent = 0;
  std::uint64_t sentBefore = 0; // bytes of earlier takes, all sent
  auto lastProgress = std::chrono::steady_clock::now();
  bool ended = false;
  while (!stopping_ && !ended) {
    bool busy = false;
    if (sizeChanged_.exchange(false))
      ssh_channel_change_pty_size(s.Channel, columns_, rows_);

    const bool held = Backlog && Backlog() > kReadHold;
    if (!held) {
      for (int i = 0; i < kReadsPerRound; ++i) {
        const int n = ssh_channel_read_nonblocking(s.Channel, buf, sizeof buf, 0);
        if (n > 0) {
          RaiseQuietly<const std::string &>(OnDataAvailable, std::string(buf, static_cast<std::size_t>(n)));
          busy = i + 1 == kReadsPerRound; // more may be waiting in libssh's buffer
          continue;
        }
        if (n == SSH_EOF || n == SSH_ERROR || ssh_channel_is_closed(s.Channel) != 0)
          ended = true;
        break;
      }
      if (ended)
        break;
    }

    if (sending.size() == sent) {
      sentBefore += sent;
      if (breaksPending_ > 0 && sentBefore >= breakAfter_) {
        for (int n = breaksPending_.exchange(0); n > 0; --n)
          ssh_channel_request_send_break(s.Channel, kBreakMs);
      }
      sending.clear();
      sent = 0;
      queue_.Take(sending);
      lastProgress = std::chrono::steady_clock::now();
    }
    if (sent < sending.size()) {
      const std::size_t slice = std::min(sending.size() - sent, kWriteSlice);
      const int n = ssh_channel_write(s.Channel, sending.data() + sent, static_cast<uint32_t>(slice));
      if (n == SSH_ERROR) {
        ended = true;
        break;
      }
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        lastProgress = std::chrono::steady_clock::now();
        queue_.Sent(sending.size() - sent);
        busy = busy || sent < sending.size();
      } else if (std::chrono::steady_clock::now() - lastProgress > WriteTimeout) {
        // The host stopped taking data: this connection sends nothing more.
        queue_.Stop(TOutgoingQueue::StalledReason(WriteTimeout));
        ended = true;
        break;
      }
    }
    if ((ssh_get_poll_flags(s.Ssh) & SSH_WRITE_PENDING) != 0)
      ssh_blocking_flush(s.Ssh, 0);
    if (busy)
      continue;

    pollfd p[2] = {{ssh_get_fd(s.Ssh), 0, 0}, {wakeFd_, POLLIN, 0}};
    if (!held)
      p[0].events |= POLLIN;
    if ((ssh_get_poll_flags(s.Ssh) & SSH_WRITE_PENDING) != 0)
      p[0].events |= POLLOUT;
    const bool waiting = sent < sending.size();
    ::poll(p, 2, held || waiting ? kHeldPollMs : kIdlePollMs);
    if ((p[1].revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      (void)!::read(wakeFd_, &count, sizeof count);
    }
  }
  queue_.Sent(0);
  {
    std::lock_guard lock(ioMutex_);
    ioDone_ = true;
  }
  ioEnded_.notify_all();
  if (ended && ClaimClose())
    RaiseQuietly(OnDisconnected);
}

} // namespace loomway
