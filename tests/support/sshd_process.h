// A real OpenSSH server for a test: /usr/sbin/sshd on a free port of 127.0.0.1 with a throwaway
// host key, configuration and authorized_keys in a temporary folder, stopped by its process id.
// Nothing of the system's or the account's is used or changed: run as root, sshd gets a private
// mount namespace in which /run, /var/log (its login records), /etc/shadow (a root password
// known to the test), /etc/passwd (root's home a folder of the test's, its shell /bin/sh, so
// no start-up file of the real account runs) and, for keyboard-interactive logins,
// /etc/pam.d/sshd are the test's own. Also: key files made with libssh, and an ssh-agent
// holding keys.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <libssh/libssh.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "support/child_process.h"
#include "support/temp_folder.h"
#include "support/wait.h"

namespace loomway::testing {

inline void WriteTextFile(const std::string &path, const std::string &text, mode_t mode = 0600) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  ::chmod(path.c_str(), mode);
}

inline std::string ReadTextFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A key pair in OpenSSH's format: `path` (mode 0600, encrypted when a passphrase is given) and
// `path`.pub. Returns the public line ("ssh-ed25519 AAAA...") for authorized_keys or known_hosts.
inline std::string MakeKeyFile(const std::string &path, const std::string &passphrase = {},
                               ssh_keytypes_e type = SSH_KEYTYPE_ED25519) {
  ssh_key key = nullptr;
  if (ssh_pki_generate(type, type == SSH_KEYTYPE_RSA ? 2048 : 0, &key) != SSH_OK)
    throw std::runtime_error("no key generated");
  ::unlink(path.c_str());
  const int written = ssh_pki_export_privkey_file(key, passphrase.empty() ? nullptr : passphrase.c_str(),
                                                  nullptr, nullptr, path.c_str());
  char *base64 = nullptr;
  ssh_pki_export_pubkey_base64(key, &base64);
  const std::string line = std::string(ssh_key_type_to_char(ssh_key_type(key))) + " " + base64;
  ssh_string_free_char(base64);
  ssh_key_free(key);
  if (written != SSH_OK)
    throw std::runtime_error("key not written: " + path);
  ::chmod(path.c_str(), 0600);
  WriteTextFile(path + ".pub", line + " test\n", 0644);
  return line;
}

inline bool WaitForPath(const std::string &path, int ms) {
  struct stat info {};
  return WaitUntil([&] { return ::stat(path.c_str(), &info) == 0; }, std::chrono::milliseconds(ms));
}

inline int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr *>(&addr), len) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  close(fd);
  return port;
}

class SshdProcess {
public:
  // The root password sshd accepts, where PasswordWorks().
  static constexpr const char *kPassword = "loomway-test-password";

  struct Options {
    bool PasswordLogin = false;
    // Keyboard-interactive through PAM (its own sshd service file, pam_unix on the test's
    // shadow) in place of sshd's own password check.
    bool KeyboardInteractive = false;
    std::string ForceCommand;             // every session's command, run by root's shell (/bin/sh -c)
    std::vector<std::string> ExtraConfig; // sshd_config lines that win over the fixture's
  };

  // Why sshd cannot run here, or empty. Tests skip with this reason.
  static std::string CannotRun() {
    if (::access("/usr/sbin/sshd", X_OK) != 0)
      return "openssh-server is not installed (scripts/setup installs it)";
    return {};
  }

  explicit SshdProcess(const Options &options) {
    HostKeyLine = MakeKeyFile(Folder / "host_ed25519");
    WriteTextFile(Folder / "authorized_keys", "");
    port_ = FreeLoopbackPort();
    // sshd takes the first value of a keyword: the test's own lines come first.
    std::string config;
    for (const std::string &line : options.ExtraConfig)
      config += line + "\n";
    config += "Port " + std::to_string(port_) + "\nListenAddress 127.0.0.1\nHostKey " +
              (Folder / "host_ed25519") + "\nPidFile none\nAuthorizedKeysFile " +
              (Folder / "authorized_keys") + "\nStrictModes no\nUsePAM " +
              (options.KeyboardInteractive ? "yes" : "no") +
              "\nPermitRootLogin yes\nPubkeyAuthentication yes\nPasswordAuthentication " +
              (options.PasswordLogin ? "yes" : "no") + "\nKbdInteractiveAuthentication " +
              (options.KeyboardInteractive ? "yes" : "no") +
              "\nPermitEmptyPasswords no\nPrintMotd no\n"
              "PrintLastLog no\nUseDNS no\nLogLevel DEBUG1\nMaxAuthTries 20\nLoginGraceTime 30\n"
              "X11Forwarding no\nAllowTcpForwarding no\nAllowAgentForwarding no\nPermitUserRC no\n"
              "PermitUserEnvironment no\n";
    if (!options.ForceCommand.empty())
      config += "ForceCommand " + options.ForceCommand + "\n";
    WriteTextFile(Folder / "sshd_config", config);
    WriteTextFile(Folder / "shadow",
                  "root:$6$loomwaytest$jxY81NZjg9UHwHxG4p7DLrK3z3OW/sUaU2.T94VsdA.XNbp/36RSdMFnRPK/"
                  "ZsxzxsjVZIN0hhb7s0Bs/gAft.:19000:0:99999:7:::\n");
    ::mkdir(Home().c_str(), 0700);
    WriteTextFile(Folder / "passwd", PasswdWithRootAt(Home()), 0644);
    WriteTextFile(Folder / "pam", "auth required pam_unix.so\naccount required pam_permit.so\n"
                                  "session required pam_permit.so\npassword required pam_deny.so\n");
    Start(options.KeyboardInteractive);
  }
  ~SshdProcess() { Stop(); }
  SshdProcess(const SshdProcess &) = delete;
  SshdProcess &operator=(const SshdProcess &) = delete;

  int Port() const { return port_; }
  // Whether root's password is kPassword for this sshd (its own namespace could be made).
  bool PasswordWorks() const { return privateNamespace_; }
  std::string Log() const { return ReadTextFile(Folder / "sshd.log"); }
  // Root's home folder as the server's sessions see it (where PasswordWorks(): else the
  // account's own).
  std::string Home() const { return Folder / "home"; }
  void Authorize(const std::string &publicLine) {
    std::ofstream(Folder / "authorized_keys", std::ios::app) << publicLine << "\n";
  }
  // The line a known_hosts file holds for this server.
  std::string KnownHostsLine() const { return "[127.0.0.1]:" + std::to_string(port_) + " " + HostKeyLine; }

  void Stop() { process_.reset(); }

  // The connections the server holds: sshd starts a process of its own for each.
  int Sessions() const {
    if (!process_)
      return 0;
    int sessions = 0;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", error)) {
      // "pid (name) state ppid ...": the name may hold anything, so the fields after its last ')'.
      const std::string stat = ReadTextFile(entry.path() / "stat");
      const std::size_t end = stat.rfind(')');
      if (end == std::string::npos)
        continue;
      std::istringstream fields(stat.substr(end + 1));
      std::string state;
      pid_t parent = -1;
      fields >> state >> parent;
      sessions += parent == process_->Pid() ? 1 : 0;
    }
    return sessions;
  }

  TempFolder Folder;
  std::string HostKeyLine; // "ssh-ed25519 AAAA..."

private:
  // The system's account list with root's home moved and its shell made /bin/sh: sshd runs a
  // forced command as `/bin/sh -c COMMAND`, which reads no start-up file, and a login shell
  // reads only the test's (empty) home.
  static std::string PasswdWithRootAt(const std::string &home) {
    std::istringstream system(ReadTextFile("/etc/passwd"));
    std::string text = "root:x:0:0:root:" + home + ":/bin/sh\n";
    for (std::string line; std::getline(system, line);)
      if (!line.starts_with("root:"))
        text += line + "\n";
    return text;
  }

  void Start(bool pam) {
    const bool root = ::geteuid() == 0;
    // Everything the child needs is made before fork: it only makes system calls.
    const std::string logPath = Folder / "sshd.log", shadow = Folder / "shadow", pamFile = Folder / "pam",
                      passwd = Folder / "passwd";
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
      throw std::runtime_error("no pipe");
    ChildOptions options;
    options.KeepStderr = true;
    options.BeforeExec = [&] {
      char verdict = 'n';
      if (root) {
        // A private view of the few system places sshd writes to or reads the account from.
        if (unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") == 0 && mkdir("/run/sshd", 0755) == 0 &&
            mount("tmpfs", "/var/log", "tmpfs", 0, "mode=0755") == 0 &&
            mount(shadow.c_str(), "/etc/shadow", nullptr, MS_BIND, nullptr) == 0 &&
            mount(passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) == 0 &&
            (!pam || mount(pamFile.c_str(), "/etc/pam.d/sshd", nullptr, MS_BIND, nullptr) == 0))
          verdict = 'y';
        else
          _exit(126); // never run as root against the real system files
      }
      (void)!write(ready[1], &verdict, 1);
    };
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/sbin/sshd", "-D", "-E", logPath, "-f", Folder / "sshd_config"},
        options);
    close(ready[1]);
    char verdict = 0;
    privateNamespace_ = read(ready[0], &verdict, 1) == 1 && verdict == 'y';
    close(ready[0]);
    const bool listening = WaitUntil(
        [&] { return process_->Ended() || Log().find("Server listening on 127.0.0.1") != std::string::npos; },
        std::chrono::seconds(10));
    if (listening && !process_->Ended())
      return;
    Stop();
    throw std::runtime_error((listening ? "sshd did not start: " : "sshd did not start in time: ") + Log());
  }

  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
  bool privateNamespace_ = false;
};

// An ssh-agent on a socket in a temporary folder, holding the keys given to Add.
class AgentProcess {
public:
  AgentProcess() {
    socket_ = folder_ / "agent.sock";
    process_ =
        std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/ssh-agent", "-D", "-a", socket_});
    if (!WaitForPath(socket_, 10000)) {
      Stop();
      throw std::runtime_error("ssh-agent did not start");
    }
  }
  ~AgentProcess() { Stop(); }
  AgentProcess(const AgentProcess &) = delete;
  AgentProcess &operator=(const AgentProcess &) = delete;

  const std::string &Socket() const { return socket_; }
  bool Add(const std::string &keyFile) {
    return RunProgram({"/usr/bin/ssh-add", "-q", keyFile}, {"SSH_AUTH_SOCK=" + socket_}) == 0;
  }
  void Stop() { process_.reset(); }

private:
  TempFolder folder_;
  std::string socket_;
  std::unique_ptr<ChildProcess> process_;
};

} // namespace loomway::testing
