// The host side of the editor verb: request frames in, response and item frames out, and
// item uploads paced by 0x04 and answered by 0x06 (counts match) or 0x05.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "demo_host.h"
#include "demo_link.h"

namespace loomway::demo {

class EditorVerb {
public:
  EditorVerb(DemoLink &link, const DemoOptions &options, ItemStore &store)
      : link_(link), options_(options), store_(store) {}
  // Runs until the user types END (back to the command prompt); a close ends it by SessionEnded.
  void Run();

  // How the host reads an upload after its frame: pieces ending in 0x01 continue the line.
  struct Upload {
    std::vector<std::string> Lines;
    bool HeaderValid = false;
    long long HeaderLines = 0, HeaderBytes = 0, HeaderFormFeeds = 0;
    bool CountsMatch() const;
  };

private:
  void HandleFrame(const std::string &frame);
  void ReceiveUpload(const std::string &name);
  void Copy(const std::string &id, const std::string &argument);
  void SendFrame(const std::string &frame);
  void Respond(const std::string &id, const std::vector<std::string> &lines);

  DemoLink &link_;
  const DemoOptions &options_;
  ItemStore &store_;
  std::map<std::string, std::vector<std::string>> uploads_; // checked uploads waiting for their copy
};

} // namespace loomway::demo
