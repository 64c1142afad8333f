// The FlashBlade client: session by API token header and session token,
// file-system and NFS-interface checks, file-system snapshots. At connect
// the blade's version list chooses REST 1.5 or a REST 2.x version (as for
// FlashArrays, RestVersion.h, with kFlashBladeRest); the data calls go over
// the chosen FlashBladeWire. Every failure leaves its message in getErrorStr and is logged
// at level 2 under the operation's name. Names put into query strings are
// percent-encoded (urlEncodeName), names in JSON bodies JSON-escaped; no
// error text or log line carries the API token.
#ifndef PURESTOR_PUREFLASHBLADEAPI_H
#define PURESTOR_PUREFLASHBLADEAPI_H

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ArrayBaseAPI.h"
#include "FlashBladeWire.h"
#include "KXSOSnapInfo.h"
#include "KXSnapRESTAPI.h"
#include "RestVersion.h"

// A network interface of the FlashBlade as GET network-interfaces lists it.
struct FlashBladeInterface {
  std::string name;
  std::string address;
  std::vector<std::string> services;  // "data", "management", "replication", ...
};

class PureFlashBladeAPI : public ArrayBaseAPI {
 public:
  explicit PureFlashBladeAPI(KXSO::SnapInfo* logger);
  // Logs out (POST /api/logout), then destroys the transport.
  ~PureFlashBladeAPI() override;
  PureFlashBladeAPI(const PureFlashBladeAPI&) = delete;
  PureFlashBladeAPI& operator=(const PureFlashBladeAPI&) = delete;

  bool initialize(const std::string& server, const std::string& userName,
                  const std::string& apiToken, KXSO::KXOSUtil* osUtil, bool diagLogging) override;
  // Chooses the protocol (GET /api/api_version unless 1.x is forced), then
  // POST /api/login with the "api-token" header; the answer must name the
  // user. The choice is logged once. The base path is the chosen version's
  // afterwards ("api/1.5" when none could be chosen), whatever the outcome.
  bool connect() override;
  // Overrides the registry value for this client's next connects.
  void setRestPreference(RestPreference preference);
  RestProtocol restProtocol() const { return protocol_; }
  const std::string& restVersion() const { return restVersion_; }
  // The versions the blade offered at the last connect (none when 1.x
  // was forced or the list could not be read).
  const std::vector<std::string>& offeredVersions() const { return offered_; }
  void reset() override { resetForRequest(); }
  // POST /api/logout; a failure without a response counts as success.
  bool disconnect() override;
  void setDiagLogging(bool on) override;
  std::string& getErrorStr() override { return errorStr_; }
  PureArrayType GetArrayType() override { return FLASHBLADE; }
  std::string getArrayName() override { return server_; }
  void fetchAPIVersions() override;
  const std::set<std::string>& getAPIVersions() const { return apiVersions_; }
  // Not supported on FlashBlade: false, with an error text saying so; no
  // request, no argument touched.
  bool getVolumeNameUsingSerialNumber(const std::string&, std::string&) override {
    setError("Volume lookup by serial number is not supported on array [" + server_ + "]");
    return false;
  }

  // One POST per file system; true only when every record got its snapshot.
  bool createSnap(std::vector<PS_SnapInfo>& snaps, const std::string& suffix) override;
  bool destroySnap(PS_SnapInfo& snap) override;
  // eradicationDisabled is never set by this client.
  bool eradicateSnap(PS_SnapInfo& snap, bool& eradicationDisabled) override;
  bool checkIfSnapExistsOrNot(PS_SnapInfo& snap, bool& exists) override;
  // Whether an NFS-exported file system of that name exists (it must be
  // listed in the answer); the source name and serial are not used.
  bool checkIfVolWithSourceNameExists(const std::string& fsName, const std::string& sourceName,
                                      bool& exists, std::string& serial) override;

  // 1 when the FlashBlade has a network interface with that address that
  // serves "data", else 0.
  int CheckIfNFSNetworkInterfaceExists(const std::string& address);

  // GET "arrays": name, id and firmware version of the array (its first
  // item; a missing "version" leaves version empty). false with the error
  // text when the request fails or an item lacks "name" or "id".
  bool getArrayInfo(std::string& name, std::string& id, std::string& version);
  // GET "network-interfaces": every interface with a name and an address,
  // in answer order. false with the error text when the request fails or
  // the answer has no "items" list.
  bool getNetworkInterfaces(std::vector<FlashBladeInterface>& interfaces);

  void resetForRequest();
  void resetError() { errorStr_.clear(); }
  // The "message" of the first element of the "errors" list.
  bool getErrorMsgFromResponse2(const std::string& response, std::string& msg);
  KXSnapRESTAPI* getTransport() { return rest_; }

 private:
  void setError(const std::string& text);
  // setError, then the text logged at level 2 under context; false.
  bool fail(const char* context, const std::string& text);
  void log(int level, const char* context, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
  // Reads the offered versions into offered_ (GET /api/api_version).
  bool readOfferedVersions();
  bool chooseProtocol();
  template <typename Op>
  bool guarded(const char* what, Op op);

  KXSnapRESTAPI* rest_;
  std::string requestBody_;
  std::string response_;
  std::string errorStr_;
  std::string server_;
  std::string userName_;
  std::string apiToken_;
  bool diagLogging_;
  KXSO::SnapInfo* logger_;
  KXSO::KXOSUtil* osUtil_;
  std::set<std::string> apiVersions_;
  std::unique_ptr<FlashBladeWire> wire_;
  RestProtocol protocol_ = RestProtocol::kRest1;
  std::string restVersion_;
  bool preferenceSet_ = false;
  RestPreference preference_ = RestPreference::kAuto;
  std::vector<std::string> offered_;
  std::string offeredAnswer_;  // the api_version answer read at connect
};

#include "RestJson.h"

template <typename Op>
bool PureFlashBladeAPI::guarded(const char* what, Op op) {
  return guardJson(what, response_, server_,
                   [this, what](const std::string& t) { fail(what, t); }, op);
}

#endif  // PURESTOR_PUREFLASHBLADEAPI_H
