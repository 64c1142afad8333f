// The FlashArray client: session by API token, volume snapshots, volumes and
// clones, hosts and connections, protection groups, array information and
// pods. Every operation starts from a clean request (resetForRequest) and
// reports failure through getErrorStr.
//
// connect chooses the protocol for the array (RestVersion.h): REST 1.x
// (session cookie) or REST 2.x (session header), and the operations go
// through the wire object of that protocol (FlashArrayWire.h), which hands
// every answer back in the 1.x shape: results, texts and records are the
// same whichever protocol serves the array. Before connect, requests go
// out as REST 1.x.
//
// Names put into request paths and query strings are percent-encoded
// outside letters, digits, "-", "_", "." and ":" (urlEncodeName); names put
// into JSON bodies are JSON-escaped. Error texts never carry the API token.
// The standing base path is "api/1.4"; operations that need another version
// set it back afterwards, except getCloneVolumes and
// getDestroyedVolumesForClone on success (their callers go on under 1.7).
#ifndef PURESTOR_PURESTORAGEAPI_H
#define PURESTOR_PURESTORAGEAPI_H

#include <map>
#include <set>
#include <string>
#include <vector>

#include <memory>

#include "ArrayBaseAPI.h"
#include "FlashArrayWire.h"
#include "KXSOSnapInfo.h"
#include "KXSnapRESTAPI.h"
#include "RestVersion.h"
#include "CloneListing.h"
#include "VolumeSerialIndex.h"
#include "jsonxx.h"

class PureStorageAPI : public ArrayBaseAPI {
 public:
  // logger receives every message; it may be null, but then initialize
  // refuses.
  explicit PureStorageAPI(KXSO::SnapInfo* logger);
  // Logs out (DELETE auth/session), then destroys the transport.
  ~PureStorageAPI() override;
  PureStorageAPI(const PureStorageAPI&) = delete;
  PureStorageAPI& operator=(const PureStorageAPI&) = delete;

  // ---- session ----
  bool initialize(const std::string& server, const std::string& userName,
                  const std::string& apiToken, KXSO::KXOSUtil* osUtil, bool diagLogging) override;
  // Reads the array's version list (unless REST 1.x is forced), chooses the
  // protocol, logs in with the token (1.x: POST auth/session, whose answer
  // must name the user; 2.x: POST login with the api-token header, whose
  // answer must carry the session header and, when it names a user, the
  // configured one) and logs the protocol and version in use once.
  bool connect() override;
  // The protocol choice of the next connect; without a call, the registry's
  // (~Ferrowin/nPureStorRestProtocol).
  void setRestPreference(RestPreference preference);
  // What the last connect chose and read: the protocol and version in use
  // (kRest1 "1.4" before any connect) and the versions the array offered
  // (empty when the list was not read).
  RestProtocol restProtocol() const { return protocol_; }
  const std::string& restVersion() const { return restVersion_; }
  const std::vector<std::string>& offeredVersions() const { return offered_; }
  void reset() override { resetForRequest(); }
  // Ends the session (1.x DELETE auth/session, 2.x POST logout); the
  // transport is reset either way.
  bool disconnect() override;
  void setDiagLogging(bool on) override;
  std::string& getErrorStr() override { return errorStr_; }
  PureArrayType GetArrayType() override { return FLASHARRAY; }
  std::string getArrayName() override { return server_; }
  // The version set from the list connect read, or (when it read none)
  // from GET /api/api_version; empty on failure.
  void fetchAPIVersions() override;
  const std::set<std::string>& getAPIVersions() const { return apiVersions_; }
  void resetForRequest();
  void resetError() { errorStr_.clear(); }
  // The "msg" of the first element of an error list.
  bool getErrorMsgFromResponse(const std::string& response, std::string& msg);
  // The client's own options record (the FlashArray client cache fills it).
  PureStorArrayConfigs& getPureArrayConfigs() { return pureConfigs_; }
  KXSnapRESTAPI* getTransport() { return rest_; }

  // ---- volume snapshots ----
  bool createSnap(std::vector<PS_SnapInfo>& snaps, const std::string& suffix) override;
  bool renameSnap(const std::string& oldName, const std::string& newName);
  bool checkIfSnapExistsOrNot(PS_SnapInfo& snap, bool& exists) override;
  bool destroySnap(PS_SnapInfo& snap) override;
  bool eradicateSnap(PS_SnapInfo& snap, bool& eradicationDisabled) override;
  // Destroys or eradicates a volume or snapshot; the answer must name it.
  bool destroyOrEradicate(const std::string& name, bool eradicate, bool& eradicationDisabled);
  // The serial of the snapshot named snapName, taken only from the answer's
  // entry of that name; false for an empty name or when no entry has it.
  bool getSnapSerialNum(const std::string& snapName, std::string& serial);
  // The serials of the named snapshots the array lists, into serials by
  // name, in one list read per suffix (REST 1.x: per batch of names); a
  // group's snapshots ("GROUP.SUFFIX.VOLUME") are read per group snapshot.
  // A name the array does not list is left out. false when a read fails or
  // its answer cannot be read: serials then holds what earlier reads gave.
  bool getSnapSerialNums(const std::vector<std::string>& snapNames,
                         std::map<std::string, std::string>& serials);

  // ---- volumes and clones ----
  bool createVolumeFromSnap(PS_SnapInfo& snap, const std::string& unused, bool overwrite);
  bool createVolumesFromSnap(std::vector<PS_SnapInfo>& snaps, const std::string& unused);
  bool checkIfVolumeExists(const PS_SnapInfo& snap, bool& exists, bool nameOnly);
  // The volume volName exists as a copy of one of sourceNames (or of no
  // recorded source); serial is its serial. REQUIRES: sourceNames not empty.
  bool checkIfVolWithAnySourceExists(const std::string& volName,
                                     const std::vector<std::string>& sourceNames, bool& exists,
                                     std::string& serial);
  bool checkIfVolWithSourceNameExists(const std::string& volName, const std::string& sourceName,
                                      bool& exists, std::string& serial) override;
  bool destroyVolume(PS_SnapInfo& snap, bool nameOnly);
  // destroyVolume for a volume the caller has just seen: its existence is
  // not asked again.
  bool destroyExistingVolume(const std::string& name);
  bool eradicateVolume(PS_SnapInfo& snap, bool& eradicationDisabled);
  // The serial filter (1.7, or 2.x) when the array is served over 2.x or the
  // version set holds "1.7", else the 1.4 list; answered without a request
  // while a list read by keepVolumeIndex names the serial.
  bool getVolumeNameUsingSerialNumber(const std::string& serial, std::string& volName) override;
  // The 1.4 lookup reads the volume list once per client: later serials are
  // answered from an index of the first list read successfully, with the
  // same answers, until this client creates, destroys or recovers a volume.
  // A failed read is not remembered. Off, every lookup reads the list
  // again; the switch exists for measurements. On by default.
  void setVolumeIndexEnabled(bool on);
  // Whether clients made from now on start with the index on (true unless
  // changed); lets a measurement switch it for clients a driver makes.
  static void setVolumeIndexDefault(bool on);
  static bool volumeIndexDefault();
  // Over REST 1.x, reads the volume list into the index (when it is on and
  // not built yet), so that the serial lookups of a call of many records
  // are answered from it; the 1.7 lookup asks the array only for a serial
  // the index does not name. Over 2.x the wire keeps its own page of
  // volumes. false when the list cannot be read: each serial is then asked.
  bool keepVolumeIndex();
  bool getVolumeNameUsingSerialNumber_1_4(const std::string& serial, std::string& volName);
  bool getVolumeNameUsingSerialNumber_1_7(const std::string& serial, std::string& volName);
  bool getCloneVolumes(const std::string& prefix, std::vector<VolumeInfo>& clones);
  bool getDestroyedVolumesForClone(const std::string& prefix, std::vector<VolumeInfo>& clones);
  bool GetCloneNameToUse(const std::string& prefix, std::string sourceVolName,
                         std::string& cloneName, std::string& cloneSerial, bool& cloneExists,
                         bool& needsResync);
  bool RecoverVolume(const std::string& volName);
  // Reads once the live and the destroyed volumes whose names start with
  // prefix; later GetCloneNameToUse and checkIfVolWithAnySourceExists
  // calls for a longer prefix (or a name under it) are answered
  // from them, kept up to date with the volumes this client makes,
  // recovers, destroys and eradicates (forgotten when one of these fails).
  // Volumes removed through destroyOrEradicate are not followed. false, with
  // nothing kept, when a read fails: the lookups then ask per prefix.
  bool keepCloneListing(const std::string& prefix);

  // ---- hosts and connections ----
  bool getAllHosts(std::vector<HostInfo>& hosts);
  bool getHostInfoFromArrayV2(const std::vector<std::string>& wwpns,
                              const std::vector<std::string>& iqns,
                              std::set<HostInfo>& wwpnMatches, std::set<HostInfo>& iqnMatches,
                              bool connectToHostGroup, bool useHostIfNoHostGroup);
  bool getHostInfoFromArray(std::vector<std::string>& wwpns, std::vector<std::string>& iqns,
                            HostInfo& result, bool connectToHostGroup, bool useHostIfNoHostGroup);
  bool findHostGroup(std::vector<HostInfo>& hosts, HostInfo& result);
  bool findHostWithoutHG(std::vector<HostInfo>& hosts, HostInfo& result);
  bool connectVolumeToHost(const std::string& hostName, const std::string& volName);
  bool connectVolumeToHostGroup(const std::string& groupName, const std::string& volName);
  bool connectVolumeToHostOrHostGroup(const HostInfo& host, const std::string& volName,
                                      const bool useHostGroup);
  // Whether connectVolumesToHostOrHostGroup sends one request for many
  // volumes (REST 2.x); otherwise it sends nothing.
  bool connectsManyAtOnce() const { return protocol_ == RestProtocol::kRest2; }
  // Connects volumes as connectVolumeToHostOrHostGroup connects one, in one
  // request per batch of names; connected gets the volumes the array's
  // answers confirm. A volume not confirmed may or may not be connected.
  void connectVolumesToHostOrHostGroup(const HostInfo& host, const std::vector<std::string>& volumes,
                                       bool useHostGroup, std::set<std::string>& connected);
  bool getConnectedHostsToVolume(const std::string& volName, std::vector<std::string>& hosts);
  bool getConnectedHostGroupsToVolume(const std::string& volName,
                                      std::vector<std::string>& groups);
  bool getConnectedHostsAndHostGroupsToVolume(const std::string& volName,
                                              std::vector<std::string>& hosts,
                                              std::vector<std::string>& groups);
  bool disConnectVolumeFromHosts(const std::string& volName,
                                 const std::vector<std::string>& hosts);
  bool disConnectVolumeFromHostGroups(const std::string& volName,
                                      const std::vector<std::string>& groups);
  bool disConnectVolumeFromHostsAndHostGroups(const std::string& volName,
                                              std::vector<std::string>& hosts,
                                              std::vector<std::string>& groups);
  bool isVolumeConnectedToHostOrHostGroup(const std::string& volName, const HostInfo& host);
  static std::string ToLower(const std::string& text);

  // ---- many records of one call (PUREStorageAPIMany.cpp) ----
  // Reads the connections of volumes once (REST 1.x: the array's host and
  // host-group connection lists; 2.x: per batch of names); then
  // getConnectedHostsAndHostGroupsToVolume of one of them is answered from
  // that read, with the lists and texts its own reads give, until this
  // client connects or disconnects that volume. false, keeping nothing,
  // when a read fails or its answer cannot be read: each volume is then
  // asked on its own.
  bool keepConnections(const std::vector<std::string>& volumes);
  // Whether one write takes many names (REST 2.x); the two calls below
  // send nothing and fail where it does not.
  bool writesNameLists() const { return wire_->writesNameLists(); }
  // Takes each of volumes off host (group: host group) name, one request
  // per batch of names; done gets the volumes of the requests that
  // succeeded. false when any failed (errorStr holds the last failure).
  bool disconnectVolumesFrom(bool group, const std::string& name,
                             const std::vector<std::string>& volumes,
                             std::set<std::string>& done);
  // Destroys (eradicate: eradicates) the volumes, or the volume snapshots,
  // of names, one request per batch; done gets those the array carried out
  // (a destroy: those its answer names). false when any request failed.
  bool destroyMany(bool snapshots, const std::vector<std::string>& names, bool eradicate,
                   std::set<std::string>& done);

  // ---- protection groups ----
  bool checkIfPrGroupExists(const std::string& group, bool& exists, PS_ProtectionGroup& out);
  bool createProtectionGroup(const std::vector<std::string>& volumes, const std::string& target,
                             const std::string& group, std::string& source);
  // Both true only when the array answered with the group it changed: a 200
  // that is not that group did not change it.
  bool updateReplicationStatus(const std::string& group, const bool allowed);
  // Adds target (an array name) to the group's replication targets; the
  // answer must be the group.
  bool addPrGroupTarget(const std::string& group, const std::string& target);
  bool updatePrGroupVolumes(const std::string& group, const std::vector<std::string>& add,
                            const std::vector<std::string>& remove);
  bool createPrGroupSnap(const std::string& group, const std::string& suffix,
                         std::string& snapName);
  bool checkIfPrGroupSnapExistsOrNot(const std::string& groupSnap, bool& exists);
  bool destroyProtectionGroupSnap(const std::string& groupSnap);
  bool eradicateProtectionGroupSnap(const std::string& groupSnap, bool& eradicationDisabled);
  bool destroyOrEradicatePrGroupSnap(const std::string& name, bool eradicate,
                                     bool& eradicationDisabled);

  // ---- array information and pods ----
  bool getArrayPorts(std::vector<std::string>& ports);
  bool getArrayDisplayName(std::string& name);
  bool getArraySerialNumber(std::string& serial, std::string& version);
  bool GetPodInfo(const std::string& podName, std::vector<PodArrayInfo>& arrays);

 private:
  struct Connections {
    std::vector<std::string> hosts, groups;
  };
  // Stores text as the error, with the token masked.
  void setError(const std::string& text);
  void log(int level, const char* context, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
  // Runs op with broken JSON preconditions turned into an error (RestJson.h).
  template <typename Op>
  bool guarded(const char* what, Op op);
  // GET "array" as a non-empty object; prefix starts the empty-answer text.
  bool getArrayObject(const std::string& prefix, jsonxx::Object& answer);
  bool checkDeleteAnswer(const std::string& name, bool fullMismatchText);
  // The response is the group of that name (any JSON object when group is
  // empty); otherwise failure becomes the error.
  bool answerIsGroup(const std::string& group, const std::string& failure);
  bool everyVolumeSnapped(const std::vector<PS_SnapInfo>& snaps);
  // The clones under prefix from the kept listing when it covers prefix,
  // else from the array.
  bool clonesUnder(const std::string& prefix, bool destroyed, std::vector<VolumeInfo>& out);
  bool keepListingAfter(const std::string& name, bool eradicated, bool done);
  bool keptVolWithAnySource(const std::string& volName, const std::vector<std::string>& sourceNames,
                            bool& exists, std::string& serial);
  bool getVolumeList(const char* context, bool destroyed, const char* noneFmt,
                     const char* noneQualifiedFmt, const std::string& prefix,
                     std::vector<VolumeInfo>& out);
  // The version list before the login into offered_; false when unread.
  bool readOfferedVersions();
  // The protocol for this connection and its wire; false (error set) when
  // the array offers nothing the plug-in can use.
  bool chooseProtocol();
  bool checkLoginAnswer();
  bool connectVolume(const char* kind, const std::string& name, const std::string& volName);
  bool checkConnectionAnswer(const jsonxx::Object& answer, const std::string& name,
                             const std::string& volName, const std::string& what,
                             const std::string& mismatch, const std::string& end,
                             const std::string& mismatchEnd);
  bool getConnections(const std::string& volName, bool groups, std::vector<std::string>& out);
  bool keptConnectionsOf(const std::string& volName, std::vector<std::string>& hosts,
                         std::vector<std::string>& groups);
  bool readKeptConnections(const std::string& list, bool groups,
                           std::map<std::string, Connections>& kept);
  bool disconnectVolume(bool groups, const std::string& volName,
                        const std::vector<std::string>& names);

  KXSnapRESTAPI* rest_;
  std::unique_ptr<FlashArrayWire> wire_;
  RestProtocol protocol_ = RestProtocol::kRest1;
  std::string restVersion_ = kRest1Version;
  std::vector<std::string> offered_;
  std::string offeredAnswer_;  // the version list as the array sent it
  bool preferenceSet_ = false;
  RestPreference preference_ = RestPreference::kAuto;
  std::string requestBody_;
  std::string response_;
  std::string errorStr_;
  std::string cookieFile_;
  std::string server_;
  std::string userName_;
  std::string apiToken_;
  bool diagLogging_;
  KXSO::SnapInfo* logger_;
  KXSO::KXOSUtil* osUtil_;
  std::set<std::string> apiVersions_;
  PureStorArrayConfigs pureConfigs_;
  VolumeSerialIndex volumeIndex_;
  CloneListing cloneListing_;
  std::map<std::string, Connections> keptConnections_;  // by volume
  bool volumeIndexOn_ = volumeIndexDefault();
};

// Request bodies of the FlashArray client (names JSON-escaped).
void buildJSONBodyForSessionCreate(const std::string& apiToken, std::string& body);
void buildJSONBodyForSnapCreate(const std::vector<PS_SnapInfo>& snaps, const std::string& suffix,
                                std::string& body);
void buildJSONBodyForSnapRename(const std::string& newName, std::string& body);
void buildJSONBodyForCreateVolFromSnap(const std::string& snapName, bool overwrite,
                                       std::string& body);
void buildJSONBodyForCreateProtectionGroup(const std::vector<std::string>& volumes,
                                           const std::string& target, std::string& body);
void buildJSONBodyForUpdateProtectionGroup(const std::vector<std::string>& add,
                                           const std::vector<std::string>& remove,
                                           std::string& body);
void buildJSONBodyForPrGroupSnapCreate(const std::string& group, const std::string& suffix,
                                       std::string& body);


#include "RestJson.h"

template <typename Op>
bool PureStorageAPI::guarded(const char* what, Op op) {
  return guardJson(what, response_, server_, [this](const std::string& t) { setError(t); }, op);
}

#endif  // PURESTOR_PURESTORAGEAPI_H
