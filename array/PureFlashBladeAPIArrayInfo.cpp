// FlashBlade facts: the array's identity and its network interfaces.
#include "PureFlashBladeAPI.h"

#include "RestText.h"

namespace {

// The "items" list of a listing answer, or null.
const jsonxx::Array* itemsOf(const jsonxx::Object& answer) {
  // Null when the answer has no "items" member of array type, whether it is missing or of another
  // type.
  return answer.has<jsonxx::Array>("items") ? &answer.get<jsonxx::Array>("items") : nullptr;
}

}  // namespace

bool PureFlashBladeAPI::getArrayInfo(std::string& name, std::string& id, std::string& version) {
  const char* ctx = "getArrayInfo";
  resetForRequest();
  // All three outputs are cleared first, so on any failure they come back empty.
  name.clear();
  id.clear();
  version.clear();
  if (!wire_->arrays(response_)) {
    std::string msg;
    // The lookup's result is ignored. Without a readable message the error text ends in an empty
    // "error message []".
    getErrorMsgFromResponse2(response_, msg);
    return fail(ctx, "Error in getting the array details from array [" + server_ +
                         "] error message [" + msg + "]");
  }
  return guarded(ctx, [&] {
    jsonxx::Object answer;
    answer.parse(response_);
    const jsonxx::Array* items = itemsOf(answer);
    // Only the first item is read. An empty list or a first item that is not an object fails the
    // call.
    if (items == nullptr || items->empty() || !items->values()[0].is<jsonxx::Object>()) {
      return fail(ctx, "No array details in response [" + response_ + "] from array [" +
                           server_ + "]");
    }
    const jsonxx::Object& item = items->values()[0].get<jsonxx::Object>();
    const std::string* gotName = stringMember(item, "name");
    const std::string* gotId = stringMember(item, "id");
    if (gotName == nullptr || gotId == nullptr) {
      return fail(ctx, "name or id not found in response [" + response_ + "] from array [" +
                           server_ + "]");
    }
    name = *gotName;
    id = *gotId;
    // version is optional; without it the call still succeeds with version empty.
    if (const std::string* v = stringMember(item, "version")) version = *v;
    return true;
  });
}

bool PureFlashBladeAPI::getNetworkInterfaces(std::vector<FlashBladeInterface>& interfaces) {
  const char* ctx = "getNetworkInterfaces";
  resetForRequest();
  // Cleared so that a failure returns an empty list.
  interfaces.clear();
  if (!wire_->networkInterfaces("", response_)) {
    std::string msg;
    getErrorMsgFromResponse2(response_, msg);
    return fail(ctx, "Error in getting the network interfaces from array [" + server_ +
                         "] error message [" + msg + "]");
  }
  return guarded(ctx, [&] {
    jsonxx::Object answer;
    answer.parse(response_);
    const jsonxx::Array* items = itemsOf(answer);
    // An empty items list is success with no interfaces; only a missing list fails.
    if (items == nullptr) {
      return fail(ctx, "No network interfaces in response [" + response_ + "] from array [" +
                           server_ + "]");
    }
    for (const jsonxx::Value& element : items->values()) {
      if (!element.is<jsonxx::Object>()) continue;
      const jsonxx::Object& item = element.get<jsonxx::Object>();
      const std::string* name = stringMember(item, "name");
      const std::string* address = stringMember(item, "address");
      // Entries lacking a name or an address are skipped rather than failing the call.
      if (name == nullptr || address == nullptr) continue;
      FlashBladeInterface nic{*name, *address, {}};
      // services is optional, and non-string entries in it are dropped.
      if (item.has<jsonxx::Array>("services")) {
        for (const jsonxx::Value& s : item.get<jsonxx::Array>("services").values())
          if (s.is<jsonxx::String>()) nic.services.push_back(s.get<jsonxx::String>());
      }
      interfaces.push_back(nic);
    }
    return true;
  });
}
