/*
 * Tests sealing and unsealing of secrets with a key kept in a private file. Each test points the
 * store at a key file inside its own temporary folder, and the first seal creates that file and
 * its folders. Sealed text starts with "enc1:"; text without that prefix passes through unchanged.
 * A damaged text, a missing key file or a different key unseals to nullopt. A key file that others
 * can read, whose contents are damaged, or that is a FIFO or a folder makes sealing throw with the
 * path in the message.
 */
#include "platform/secret_store.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace loomway;
using loomway::testing::ScopedEnv;
using loomway::testing::TempFolder;

namespace {

class SecretStoreTest : public ::testing::Test {
protected:
  // The path is set before any test seals anything and cleared afterwards, so no test reaches the
  // default location that KeyFileLocation checks.
  SecretStoreTest() { SetSecretKeyFile(KeyFile()); }
  ~SecretStoreTest() override { SetSecretKeyFile({}); }
  std::string KeyFile() const { return folder / "config/Harbrook/Loomway/secret.key"; }

  TempFolder folder;
};

// Returns only the permission bits, or 0 when stat fails, so a missing file never matches an
// expected mode.
mode_t ModeOf(const std::string &path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

} // namespace

TEST_F(SecretStoreTest, RoundTripCreatesAPrivateKeyFile) {
  // The explicit length keeps the bytes after the embedded NUL, which the plain const char*
  // constructor would cut off.
  const std::string secret = std::string("phrase; with\r\nline ends\0 and \xff", 31);
  const std::string sealed = ProtectSecret(secret);
  EXPECT_EQ(ModeOf(KeyFile()), 0600u);
  EXPECT_EQ(ModeOf(folder / "config/Harbrook/Loomway"), 0700u);
  EXPECT_TRUE(IsProtectedSecret(sealed));
  EXPECT_TRUE(sealed.starts_with("enc1:"));
  // The sealed text holds none of the characters that would end or split a KEY=value line.
  EXPECT_EQ(sealed.find_first_of(";=\r\n"), std::string::npos) << sealed;
  EXPECT_EQ(sealed.find("phrase"), std::string::npos);
  EXPECT_EQ(UnprotectSecret(sealed), secret);
  EXPECT_NE(ProtectSecret(secret), sealed); // a fresh nonce every time
  EXPECT_EQ(ProtectSecret(""), "");
}

TEST_F(SecretStoreTest, PlainTextPassesThrough) {
  EXPECT_EQ(UnprotectSecret("plain phrase"), "plain phrase");
  EXPECT_EQ(UnprotectSecret(""), "");
}

TEST_F(SecretStoreTest, ForeignKeyOrDamagedTextGivesNothing) {
  const std::string sealed = ProtectSecret("secret");
  std::string flipped = sealed;
  // Index 10 lies past the five-character "enc1:" prefix, so the change lands in the encoded body;
  // choosing between A and B makes sure the character really changes.
  flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
  for (const std::string &bad : {flipped, sealed.substr(0, sealed.size() - 1), std::string("enc1:"),
                                 std::string("enc1:!!!"), std::string("enc1:AAAA")})
    EXPECT_EQ(UnprotectSecret(bad), std::nullopt) << bad;

  // Unsealing under a file that does not exist yet gives nullopt; the seal that follows makes a
  // fresh key, which still cannot open the earlier text.
  SetSecretKeyFile(folder / "other.key");
  EXPECT_EQ(UnprotectSecret(sealed), std::nullopt); // no key file at all
  ProtectSecret("x");
  EXPECT_EQ(UnprotectSecret(sealed), std::nullopt); // another key
}

TEST_F(SecretStoreTest, UnsafeOrDamagedKeyFileIsRefusedByName) {
  const std::string sealed = ProtectSecret("secret");
  ::chmod(KeyFile().c_str(), 0644);
  try {
    ProtectSecret("x");
    ADD_FAILURE() << "a key readable by others was used";
  } catch (const std::runtime_error &error) {
    EXPECT_NE(std::string(error.what()).find(KeyFile()), std::string::npos) << error.what();
  }
  // Unsealing does not throw on the unsafe key; it gives nullopt like any other failure.
  EXPECT_EQ(UnprotectSecret(sealed), std::nullopt);

  ::chmod(KeyFile().c_str(), 0600);
  // Contents of the wrong length make sealing throw even though the permissions are private again.
  for (const std::string &damaged : {std::string("short"), std::string(40, 'k')}) {
    std::ofstream(KeyFile(), std::ios::binary | std::ios::trunc) << damaged;
    EXPECT_THROW(ProtectSecret("x"), std::runtime_error) << damaged.size() << " bytes";
  }
}

TEST_F(SecretStoreTest, AKeyFileThatIsAFifoOrAFolderIsRefusedByNameWithoutWaiting) {
  const std::string sealed = ProtectSecret("secret");
  ::unlink(KeyFile().c_str());
  ASSERT_EQ(::mkfifo(KeyFile().c_str(), 0600), 0); // no writer: a blocking open waits for ever
  try {
    ProtectSecret("x");
    ADD_FAILURE() << "a FIFO was read as the key";
  } catch (const std::runtime_error &error) {
    EXPECT_NE(std::string(error.what()).find(KeyFile()), std::string::npos) << error.what();
  }
  EXPECT_EQ(UnprotectSecret(sealed), std::nullopt);
  ::unlink(KeyFile().c_str());
  ASSERT_EQ(::mkdir(KeyFile().c_str(), 0700), 0);
  EXPECT_THROW(ProtectSecret("x"), std::runtime_error);
}

TEST_F(SecretStoreTest, KeyFileLocation) {
  // Clears the fixture's path so the environment decides: LOOMWAY_KEY_FILE first, then
  // XDG_CONFIG_HOME, then HOME/.config; a path set by SetSecretKeyFile wins over all of them.
  SetSecretKeyFile({});
  {
    const ScopedEnv key("LOOMWAY_KEY_FILE", nullptr);
    const ScopedEnv xdg("XDG_CONFIG_HOME", "/xdg");
    EXPECT_EQ(SecretKeyFile(), "/xdg/Harbrook/Loomway/secret.key");
    const ScopedEnv noXdg("XDG_CONFIG_HOME", nullptr);
    const ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(SecretKeyFile(), "/home/someone/.config/Harbrook/Loomway/secret.key");
  }
  const ScopedEnv key("LOOMWAY_KEY_FILE", "/elsewhere/k");
  EXPECT_EQ(SecretKeyFile(), "/elsewhere/k");
  SetSecretKeyFile("/set/k");
  EXPECT_EQ(SecretKeyFile(), "/set/k");
}
