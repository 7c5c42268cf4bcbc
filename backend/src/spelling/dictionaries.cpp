/*
 * Asks enchant for its dictionaries through a broker that lives for one call, and returns their
 * tags.
 */
#include "spelling/dictionaries.hpp"

#include <enchant.h>

#include <algorithm>
#include <memory>

namespace penrill::spelling {

namespace {

struct BrokerFree {
  void operator()(EnchantBroker* broker) const { enchant_broker_free(broker); }
};

}  // namespace

std::vector<std::string> installed_dictionaries() {
  std::unique_ptr<EnchantBroker, BrokerFree> broker(enchant_broker_init());
  std::vector<std::string> tags;
  // Without a broker the result looks like a system without dictionaries.
  if (!broker) return tags;
  enchant_broker_list_dicts(
      broker.get(),
      [](const char* tag, const char*, const char*, const char*, void* data) {
        if (tag && *tag) static_cast<std::vector<std::string>*>(data)->emplace_back(tag);
      },
      &tags);
  std::sort(tags.begin(), tags.end());
  // std::unique drops only neighbouring duplicates, so the sort must come first.
  tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
  return tags;
}

}  // namespace penrill::spelling
