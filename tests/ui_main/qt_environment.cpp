// One QApplication for every window test, created before the first test runs.
#include <QApplication>
#include <gtest/gtest.h>

namespace {

class QtEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "ui_main_tests";
    static char *argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = new QApplication(argc, argv);
    QApplication::setOrganizationName("Harbrook");
    QApplication::setApplicationName("Loomway");
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

private:
  QApplication *app_ = nullptr;
};

const auto *const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace
