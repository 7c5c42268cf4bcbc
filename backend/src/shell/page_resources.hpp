#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace penrill::shell {

// A body the program makes for the page while it runs (not a file of the
// page), and its media type.
struct ResourceBody {
  std::string bytes;
  std::string content_type;
};

// Answers one request; called once, on the main thread, at once or later.
using ResourceReply = std::function<void(ResourceBody)>;
// Makes the body of one request and hands it to the reply.
using ResourceSource = std::function<void(ResourceReply)>;

// Resources served under the built-in page's origin beside its files, at
// penrill://app/<path>, so that the page can ask for them as early as its
// HTML is read (a preload), before any of its scripts has run.
class ResourceRegistry {
 public:
  // `path` as the page's URL path names it ("/startup-document").
  void add(std::string path, ResourceSource source) {
    sources_.insert_or_assign(std::move(path), std::move(source));
  }
  const ResourceSource* find(std::string_view path) const {
    auto found = sources_.find(path);
    return found == sources_.end() ? nullptr : &found->second;
  }

 private:
  std::map<std::string, ResourceSource, std::less<>> sources_;
};

}  // namespace penrill::shell
