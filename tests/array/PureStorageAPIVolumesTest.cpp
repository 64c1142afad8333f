/*
 * Tests the volume calls of PureStorageAPI: lookups by name, source and serial, creating clones
 * from snapshots, destroy and eradicate, and clone-name choice. The serial lookup picks its method
 * from the versions learned by fetchAPIVersions. With 1.7 it uses a filtered GET on api/1.7 and
 * then restores api/1.4; without 1.7 it reads the whole volume list. An optional kept volume list
 * and a kept clone listing answer lookups without requests. Creates, destroys and failed changes
 * update or drop these kept lists, and the tests count requests to prove which lookups reached the
 * array.
 */
#include <gtest/gtest.h>

#include "ClientTestSupport.h"
#include "PUREStorageAPI.h"

namespace {

using kxtest::lastRequest;
using kxtest::queue;

class FlashArrayVolumes : public kxtest::ClientTest<PureStorageAPI> {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    ASSERT_TRUE(connectWith("{\"username\":\"pureuser\"}"));
  }
  // Sets the versions later calls choose from. The fetch consumes the queued answer, so calls
  // queued after it line up with their own requests.
  void useVersions(const std::string& answer) {
    queue(true, answer);
    client_->fetchAPIVersions();
  }
};

TEST_F(FlashArrayVolumes, VolumeWithSourceName) {
  // The volume counts as made from v.S when its source is v.S, absent or null. A different source
  // gives not-exists but still reports the serial. The two not-exist messages succeed with exists
  // false. Other failures and unreadable bodies fail and set exists true. A reply without a name
  // succeeds with exists false. The serial ends up empty whenever the reply has none.
  struct Case {
    bool ok;
    std::string answer;
    bool result, exists;
    std::string serial;
  } cases[] = {
      {true, "{\"name\":\"KX_1\",\"source\":\"v.S\",\"serial\":\"AB\"}", true, true, "AB"},
      {true, "{\"name\":\"KX_1\",\"serial\":\"AB\"}", true, true, "AB"},
      {true, "{\"name\":\"KX_1\",\"source\":null,\"serial\":\"AB\"}", true, true, "AB"},
      {true, "{\"name\":\"KX_1\",\"source\":\"w.S\",\"serial\":\"AB\"}", true, false, "AB"},
      {false, "[{\"msg\":\"Volume does not exist.\"}]", true, false, ""},
      {false, "[{\"msg\":\"Volume has been destroyed.\"}]", true, false, ""},
      {false, "[{\"msg\":\"Internal error\"}]", false, true, ""},
      {false, "oops", false, true, ""},
      {true, "{\"serial\":\"AB\"}", true, false, ""},
  };
  for (const Case& c : cases) {
    queue(c.ok, c.answer);
    bool exists = !c.exists;
    std::string serial = "stale";
    EXPECT_EQ(client_->checkIfVolWithSourceNameExists("KX_1", "v.S", exists, serial), c.result)
        << c.answer;
    EXPECT_EQ(exists, c.exists) << c.answer;
    EXPECT_EQ(serial, c.serial) << c.answer;
    EXPECT_EQ(lastRequest().url, "https://array1/api/1.4/volume/KX_1");
  }
  // The destroyed message is treated as absence and is logged with its text.
  EXPECT_TRUE(record_->hasLog("Volume does not exist, msg :[Volume has been destroyed.]"));
}

TEST_F(FlashArrayVolumes, SerialLookupUses17FilterWhenOfferedAndRestores14) {
  useVersions("{\"version\":[\"1.4\",\"1.7\"]}");
  queue(true, "[{\"name\":\"vol9\",\"serial\":\"ABC\"}]");
  std::string name;
  ASSERT_TRUE(client_->getVolumeNameUsingSerialNumber("ABC", name));
  EXPECT_EQ(name, "vol9");
  // The serial is sent in a filter query under api/1.7, and the base path is back at api/1.4
  // afterwards.
  EXPECT_EQ(lastRequest().url, "https://array1/api/1.7/volume?filter=serial='ABC'");
  EXPECT_EQ(client_->getTransport()->getRelativeBasePath(), "api/1.4");

  queue(false, "[{\"msg\":\"x\"}]");
  EXPECT_FALSE(client_->getVolumeNameUsingSerialNumber("A B", name));
  // The space in the serial is percent-encoded inside the filter.
  EXPECT_EQ(lastRequest().url, "https://array1/api/1.7/volume?filter=serial='A%20B'");
  EXPECT_EQ(client_->getTransport()->getRelativeBasePath(), "api/1.4");

  queue(true, "[]");
  EXPECT_FALSE(client_->getVolumeNameUsingSerialNumber("ABC", name));
  // An empty filtered list is reported as no volume for that serial.
  EXPECT_EQ(client_->getErrorStr(), "No volume exists by serial number [ ABC].");
}

// A call of many records reads the volume list once; under 1.7 a serial
// the list does not name (or names without a name) is still asked by
// filter, and a clone the client makes joins the list.
TEST_F(FlashArrayVolumes, AKeptVolumeListAnswers17LookupsAndFollowsClones) {
  useVersions("{\"version\":[\"1.4\",\"1.7\"]}");
  queue(true, "[{\"name\":\"a\",\"serial\":\"AA01\"},{\"serial\":\"NONAME\"}]");
  // The kept list is read once under api/1.4. AA01 is then answered from it without a request.
  ASSERT_TRUE(client_->keepVolumeIndex());
  EXPECT_EQ(lastRequest().url, "https://array1/api/1.4/volume");
  const size_t afterList = kxtest::requestCount();
  std::string name;
  ASSERT_TRUE(client_->getVolumeNameUsingSerialNumber("AA01", name));
  EXPECT_EQ(name, "a");
  EXPECT_EQ(kxtest::requestCount(), afterList);
  struct Case {
    std::string serial;
  } asked[] = {{"NONAME"}, {"ZZ09"}};
  for (const Case& c : asked) {
    queue(true, "[]");
    EXPECT_FALSE(client_->getVolumeNameUsingSerialNumber(c.serial, name));
    EXPECT_EQ(lastRequest().url, "https://array1/api/1.7/volume?filter=serial='" + c.serial + "'");
    EXPECT_EQ(client_->getErrorStr(), "No volume exists by serial number [ " + c.serial + "].");
  }
  PS_SnapInfo clone;
  clone.cloneVolName = "KX_1";
  clone.snapName = "a.s1";
  // The reply gives the clone serial in lower case ("cc03"), yet "CC03" is then found in the kept
  // list without a request. The kept list therefore matches serials regardless of the case the
  // reply gave.
  queue(true, "{\"name\":\"KX_1\",\"serial\":\"cc03\"}");
  ASSERT_TRUE(client_->createVolumeFromSnap(clone, "--", false)) << client_->getErrorStr();
  const size_t afterCreate = kxtest::requestCount();
  ASSERT_TRUE(client_->getVolumeNameUsingSerialNumber("CC03", name));
  EXPECT_EQ(name, "KX_1");
  ASSERT_TRUE(client_->getVolumeNameUsingSerialNumber("AA01", name));
  EXPECT_EQ(kxtest::requestCount(), afterCreate);
  // A failed creation leaves the list unknown: every serial is asked.
  queue(false, "[{\"msg\":\"x\"}]");
  EXPECT_FALSE(client_->createVolumeFromSnap(clone, "--", false));
  queue(true, "[{\"name\":\"a\",\"serial\":\"AA01\"}]");
  ASSERT_TRUE(client_->getVolumeNameUsingSerialNumber("AA01", name));
  EXPECT_EQ(lastRequest().url, "https://array1/api/1.7/volume?filter=serial='AA01'");
}

TEST_F(FlashArrayVolumes, SerialLookupWithout17ListsAllVolumes) {
  useVersions("{\"version\":[\"1.4\"]}");
  const std::string list =
      "[{\"name\":\"a\"},{\"name\":\"b\",\"serial\":\"abc\"},{\"name\":\"c\",\"serial\":\"DEF\"}]";
  // Serials from the list are compared after being upper-cased, but the asked serial is not.
  // Listed "abc" therefore answers "ABC", while asking "abc" matches nothing. Volume a has no
  // serial and is skipped.
  struct Case {
    std::string serial;
    bool result;
    std::string name;
  } cases[] = {{"ABC", true, "b"}, {"DEF", true, "c"}, {"abc", false, ""}, {"XYZ", false, ""}};
  for (const Case& c : cases) {
    queue(true, list);
    std::string name = "stale";
    EXPECT_EQ(client_->getVolumeNameUsingSerialNumber(c.serial, name), c.result) << c.serial;
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(lastRequest().url, "https://array1/api/1.4/volume");
  }
  EXPECT_EQ(client_->getErrorStr(), "No volume fetched by serial [ XYZ]");
}

TEST_F(FlashArrayVolumes, OneVolumeListPerClientAndTheSameAnswers) {
  useVersions("{\"version\":[\"1.4\"]}");
  const std::string list =
      "[{\"name\":\"a\"},{\"name\":\"b\",\"serial\":\"abc\"},{\"serial\":\"NONAME\"},"
      "{\"name\":\"\",\"serial\":\"EMPTY\"},{\"name\":\"c\",\"serial\":\"DEF\"},"
      "{\"name\":\"d\",\"serial\":\"def\"}]";
  // One list serves every row in both modes. A duplicate serial resolves to its first volume (DEF
  // gives c, not d). An empty name counts as not found, and a missing name is an error that quotes
  // the list.
  struct Case {
    std::string serial;
    bool result;
    std::string name, error;
  } cases[] = {
      {"ABC", true, "b", ""},
      {"DEF", true, "c", ""},  // the first volume of a serial wins
      {"abc", false, "", "No volume fetched by serial [ abc]"},
      {"XYZ", false, "", "No volume fetched by serial [ XYZ]"},
      {"EMPTY", false, "", "No volume fetched by serial [ EMPTY]"},
      {"NONAME", false, "", "Volume name not found in response [" + list + "] for serial [NONAME]."},
  };
  // Each pass toggles the index and then resets the fake, so the request count of one pass does
  // not affect the other.
  for (bool indexed : {true, false}) {
    client_->setVolumeIndexEnabled(indexed);
    size_t before = kxtest::requestCount();
    for (const Case& c : cases) {
      queue(true, list);
      std::string name = "stale";
      EXPECT_EQ(client_->getVolumeNameUsingSerialNumber(c.serial, name), c.result) << c.serial;
      EXPECT_EQ(name, c.name) << c.serial;
      EXPECT_EQ(client_->getErrorStr(), c.error) << c.serial;
    }
    // Indexed: one list, and a second read only for the serial whose
    // volume has no name, to answer with the array's text.
    EXPECT_EQ(kxtest::requestCount() - before, indexed ? 2u : 6u);
    kxfakehttp::reset();
  }
}

TEST_F(FlashArrayVolumes, AFailedListIsNotRememberedAndAChangedVolumeSetIsReadAgain) {
  useVersions("{\"version\":[\"1.4\"]}");
  std::string name;
  // The failed list is not kept, so the next call reads again and finds an empty array.
  queue(false, "[{\"msg\":\"busy\"}]");
  EXPECT_FALSE(client_->getVolumeNameUsingSerialNumber("ABC", name));
  queue(true, "[]");
  EXPECT_FALSE(client_->getVolumeNameUsingSerialNumber("ABC", name));
  EXPECT_EQ(client_->getErrorStr(), "No volumes found on array.");
  queue(true, "[{\"name\":\"v\",\"serial\":\"ABC\"}]");
  ASSERT_TRUE(client_->getVolumeNameUsingSerialNumber("ABC", name));
  EXPECT_EQ(name, "v");
  size_t before = kxtest::requestCount();
  PS_SnapInfo clone;
  clone.volName = "KX_1";
  queue(false, "[{\"msg\":\"x\"}]");
  bool disabled = false;
  // The eradication fails, yet it must drop the kept list. The next lookup reads again and sees
  // the serial now on w: one eradicate plus one list gives two requests.
  client_->eradicateVolume(clone, disabled);
  queue(true, "[{\"name\":\"w\",\"serial\":\"ABC\"}]");
  ASSERT_TRUE(client_->getVolumeNameUsingSerialNumber("ABC", name));
  EXPECT_EQ(name, "w");
  EXPECT_EQ(kxtest::requestCount() - before, 2u);
}

// With overwrite the body starts with "overwrite": true before the source, and the new serial is
// stored in cloneVolSerial.
TEST_F(FlashArrayVolumes, CreateFromSnapshotWithAndWithoutOverwrite) {
  PS_SnapInfo s;
  s.snapName = "v.S";
  s.cloneVolName = "KX_7_Clone";
  queue(true, "{\"name\":\"KX_7_Clone\",\"serial\":\"CS\"}");
  ASSERT_TRUE(client_->createVolumeFromSnap(s, "--", true));
  EXPECT_EQ(lastRequest().url, "https://array1/api/1.4/volume/KX_7_Clone");
  EXPECT_EQ(lastRequest().body, "{\"overwrite\": true, \"source\":\"v.S\"}");
  EXPECT_EQ(s.cloneVolSerial, "CS");

  queue(true, "{\"name\":\"KX_8\",\"serial\":\"CS\"}");
  // Without overwrite only the source is sent. A reply naming another volume fails, and the error
  // starts with both names.
  EXPECT_FALSE(client_->createVolumeFromSnap(s, "--", false));
  EXPECT_EQ(lastRequest().body, "{\"source\":\"v.S\"}");
  EXPECT_EQ(client_->getErrorStr().rfind("Volume creation failed - Target Volume Name [KX_7_Clone]. Got Volume Name [KX_8]", 0), 0u);
}

TEST_F(FlashArrayVolumes, VolumeExistsByNameOrByNameAndSerial) {
  PS_SnapInfo s;
  s.volName = "v";
  s.volSerial = "S1";
  // Name-only checks ignore the serial, so S2 versus S1 still exists. With the serial compared the
  // same reply means not-exists, and exists starts opposite to the expected value each time.
  for (bool nameOnly : {true, false}) {
    queue(true, "{\"name\":\"v\",\"serial\":\"S2\"}");
    bool exists = !nameOnly;
    ASSERT_TRUE(client_->checkIfVolumeExists(s, exists, nameOnly));
    EXPECT_EQ(exists, nameOnly);
  }
}

TEST_F(FlashArrayVolumes, UnreadableVolumeAnswerIsNoAnswer) {
  PS_SnapInfo s;
  s.volName = "v";
  // HTML, an empty body and truncated JSON under a success status fail both lookups, and each
  // error quotes the body.
  for (const std::string body : {"<html>", "", "{\"name\":\"v\",\"se"}) {
    queue(true, body);
    bool exists = false;
    EXPECT_FALSE(client_->checkIfVolumeExists(s, exists, true)) << body;
    EXPECT_EQ(client_->getErrorStr(),
              "checkIfVolumeExists: error in parsing response [" + body + "] for volume[v].");
    queue(true, body);
    std::string serial;
    EXPECT_FALSE(client_->checkIfVolWithSourceNameExists("KX_1", "v", exists, serial)) << body;
    EXPECT_EQ(client_->getErrorStr(), "checkIfVolWithSourceNameExists: error in parsing response [" +
                                          body + "] for volume KX_1, source volume v.");
  }
}

TEST_F(FlashArrayVolumes, DestroyingAnAbsentVolumeSaysSo) {
  PS_SnapInfo s;
  s.volName = "KX_9";
  // The not-exist reply on destroy becomes an error that names the volume.
  queue(false, "[{\"msg\":\"Volume does not exist.\"}]");
  EXPECT_FALSE(client_->destroyVolume(s, true));
  EXPECT_EQ(client_->getErrorStr(), "Volume [KX_9] does not exist in array array1");
}

// A volume the caller has just seen is destroyed in one request, and the
// serial index forgets the volume set it changed.
TEST_F(FlashArrayVolumes, DestroyingAVolumeJustSeenSendsOnlyTheDestroy) {
  useVersions("{\"version\":[\"1.4\"]}");
  std::string name;
  queue(true, "[{\"name\":\"v\",\"serial\":\"ABC\"}]");
  ASSERT_TRUE(client_->getVolumeNameUsingSerialNumber("ABC", name));
  const size_t before = kxtest::requestCount();
  queue(true, "{\"name\":\"KX_9\"}");
  // destroyExistingVolume sends only the DELETE, with no existence check before it.
  EXPECT_TRUE(client_->destroyExistingVolume("KX_9")) << client_->getErrorStr();
  EXPECT_EQ(kxtest::requestCount() - before, 1u);
  EXPECT_EQ(lastRequest().type, HTTP_REQ_DELETE);
  EXPECT_EQ(lastRequest().url, "https://array1/api/1.4/volume/KX_9");
  queue(false, "[{\"msg\":\"Volume does not exist.\"}]");
  // Here a not-exist reply gives the generic deletion error, unlike destroyVolume.
  EXPECT_FALSE(client_->destroyExistingVolume("KX_9"));
  EXPECT_EQ(client_->getErrorStr(), "Error in deleting KX_9 in array array1");
  // The destroy dropped the kept list, so this lookup reads the list again and finds w.
  queue(true, "[{\"name\":\"w\",\"serial\":\"ABC\"}]");
  ASSERT_TRUE(client_->getVolumeNameUsingSerialNumber("ABC", name));
  EXPECT_EQ(name, "w");
}

TEST_F(FlashArrayVolumes, CloneChoice) {
  std::string name, serial;
  bool exists = false, resync = false;
  // No active, no destroyed clone: the prefix itself, to be created.
  queue(true, "[]");
  queue(true, "[]");
  ASSERT_TRUE(client_->GetCloneNameToUse("KX_5", "", name, serial, exists, resync));
  EXPECT_EQ(name, "KX_5");
  EXPECT_FALSE(exists);
  EXPECT_EQ(lastRequest().url,
            "https://array1/api/1.7/volume?pending_only=true&filter=name=\"KX_5*\"");

  // Two active clones: the first in the array's order.
  queue(true, "[{\"name\":\"KX_5b\",\"serial\":\"B\"},{\"name\":\"KX_5a\",\"serial\":\"A\"}]");
  ASSERT_TRUE(client_->GetCloneNameToUse("KX_5", "", name, serial, exists, resync));
  EXPECT_EQ(name, "KX_5b");
  EXPECT_TRUE(exists);
  EXPECT_FALSE(resync);
  EXPECT_TRUE(record_->hasLog("Active clones with clone prefix [KX_5] are [KX_5a]"));

  // A destroyed one whose recovery fails: back to the prefix.
  queue(true, "[]");
  queue(true, "[{\"name\":\"KX_5d\",\"serial\":\"D\"}]");
  queue(false, "[{\"msg\":\"no\"}]");
  ASSERT_TRUE(client_->GetCloneNameToUse("KX_5", "", name, serial, exists, resync));
  EXPECT_EQ(name, "KX_5");
  EXPECT_FALSE(exists);
  EXPECT_EQ(lastRequest().type, HTTP_REQ_PUT);
  EXPECT_EQ(lastRequest().url, "https://array1/api/1.7/volume/KX_5d");

  // A destroyed one that recovers: taken, with a resync.
  queue(true, "[]");
  queue(true, "[{\"name\":\"KX_5d\",\"serial\":\"D\"}]");
  queue(true, "{\"name\":\"KX_5d\"}");
  ASSERT_TRUE(client_->GetCloneNameToUse("KX_5", "", name, serial, exists, resync));
  EXPECT_EQ(name, "KX_5d");
  EXPECT_TRUE(exists && resync);
  EXPECT_EQ(lastRequest().body, "{\"action\":\"recover\"}");
}

// One listing of the live and the destroyed volumes under a shared prefix
// answers the clone lookups of every longer prefix and name, followed
// through the clones the client makes, destroys and eradicates.
TEST_F(FlashArrayVolumes, AKeptCloneListingAnswersTheLookupsUnderItsPrefix) {
  // Two replies for the kept listing: live volumes under KX_ (with sources), then pending ones.
  // Both are read at api/1.7, and the base path is restored.
  queue(true, "[{\"name\":\"KX_A1\",\"serial\":\"S1\",\"source\":\"v1\"},"
              "{\"name\":\"KX_B2\",\"serial\":\"S2\",\"source\":\"w\"}]");
  queue(true, "[{\"name\":\"KX_C3\",\"serial\":\"S3\"}]");
  ASSERT_TRUE(client_->keepCloneListing("KX_"));
  EXPECT_EQ(kxfakehttp::requests().at(kxtest::requestCount() - 2).url,
            "https://array1/api/1.7/volume?filter=name=\"KX_*\"");
  EXPECT_EQ(lastRequest().url, "https://array1/api/1.7/volume?pending_only=true&filter=name=\"KX_*\"");
  EXPECT_EQ(client_->getTransport()->getRelativeBasePath(), "api/1.4");
  const size_t before = kxtest::requestCount();
  // Each row gives the name, the asked source and the expected exists and serial. A live clone of
  // v1 exists with its serial. A live clone of another source does not count but reports its
  // serial. Destroyed and unknown names answer not-exists with the serial cleared. None of these
  // sends a request.
  struct Case {
    std::string volume, source;
    bool exists;
    std::string serial;
  } cases[] = {
      {"KX_A1", "v1", true, "S1"},   // live, made from the volume
      {"KX_B2", "v1", false, "S2"},  // live, made from another one
      {"KX_C3", "v1", false, ""},    // destroyed
      {"KX_D4", "v1", false, ""},    // never made
  };
  for (const Case& c : cases) {
    bool exists = !c.exists;
    std::string serial = "stale";
    ASSERT_TRUE(client_->checkIfVolWithAnySourceExists(c.volume, {c.source}, exists, serial));
    EXPECT_EQ(exists, c.exists) << c.volume;
    EXPECT_EQ(serial, c.serial) << c.volume;
  }
  std::string name, serial;
  bool exists = false, resync = false;
  // The longer prefix KX_A is answered from the KX_ listing, and the request count stays
  // unchanged.
  ASSERT_TRUE(client_->GetCloneNameToUse("KX_A", "", name, serial, exists, resync));
  EXPECT_EQ(name, "KX_A1");
  EXPECT_TRUE(exists && !resync);
  EXPECT_EQ(kxtest::requestCount(), before);
  // A clone made is live; once destroyed it is pending; eradicated, gone.
  PS_SnapInfo made;
  made.snapName = "v9.S";
  made.cloneVolName = "KX_D4";
  // Creating adds KX_D4 to the live list with S4, and destroying moves it to pending. These two
  // requests are the only ones: before + 2.
  queue(true, "{\"name\":\"KX_D4\",\"serial\":\"S4\"}");
  ASSERT_TRUE(client_->createVolumeFromSnap(made, "--", false));
  std::string got;
  ASSERT_TRUE(client_->checkIfVolWithAnySourceExists("KX_D4", {"v9"}, exists, got));
  EXPECT_TRUE(exists);
  EXPECT_EQ(got, "S4");
  queue(true, "{\"name\":\"KX_D4\"}");
  ASSERT_TRUE(client_->destroyExistingVolume("KX_D4"));
  ASSERT_TRUE(client_->checkIfVolWithAnySourceExists("KX_D4", {"v9"}, exists, got));
  EXPECT_FALSE(exists);
  EXPECT_EQ(kxtest::requestCount(), before + 2);
  // A failed eradication leaves the listing unknown: asked again.
  queue(false, "[{\"msg\":\"busy\"}]");
  bool disabled = false;
  // A failed eradication drops the listing. The next check then goes to volume/KX_D4 under
  // api/1.4, where a not-exist reply still succeeds.
  EXPECT_FALSE(client_->eradicateVolume(made, disabled));
  queue(false, "[{\"msg\":\"Volume does not exist.\"}]");
  ASSERT_TRUE(client_->checkIfVolWithAnySourceExists("KX_D4", {"v9"}, exists, got));
  EXPECT_EQ(lastRequest().url, "https://array1/api/1.4/volume/KX_D4");
}

TEST_F(FlashArrayVolumes, AListingThatCannotBeReadKeepsNothing) {
  // The first pass fails the live read; the second pass reads the live list but fails the pending
  // one. Either failure keeps nothing and restores the base path, so the lookup falls back to a
  // per-volume GET.
  for (bool liveFails : {true, false}) {
    if (!liveFails) queue(true, "[{\"name\":\"KX_A1\",\"serial\":\"S1\"}]");
    queue(false, "[{\"msg\":\"busy\"}]");
    EXPECT_FALSE(client_->keepCloneListing("KX_"));
    EXPECT_EQ(client_->getTransport()->getRelativeBasePath(), "api/1.4");
    queue(true, "{\"name\":\"KX_A1\",\"serial\":\"S1\"}");
    bool exists = false;
    std::string serial;
    ASSERT_TRUE(client_->checkIfVolWithAnySourceExists("KX_A1", {"v1"}, exists, serial));
    EXPECT_TRUE(exists);
    EXPECT_EQ(lastRequest().url, "https://array1/api/1.4/volume/KX_A1");
  }
}

}  // namespace
