// The array sessions and answers one preparation call shares. Identifying
// many records asks every array the same questions (its target ports, its
// serial, its display name); within one call each array is logged in once,
// each question is asked once, and the connect phase takes over the
// session instead of logging in again.
//
// An array is keyed by its kind, server and user. Only answers are kept: a
// failed login or read is not, so the next record asks again, as it would
// on its own. Every session still held is logged out when the object is
// destroyed. Not thread-safe: one call, one thread.
#ifndef PURESTOR_UTILS_SESSIONS_H
#define PURESTOR_UTILS_SESSIONS_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ArrayTypes.h"

class ArrayBaseAPI;

// What an array answered within the call.
struct ArrayAnswers {
  bool havePorts = false;
  std::vector<std::string> ports;
  bool haveSerial = false;
  std::string serial, version;
  bool haveDisplayName = false;
  std::string displayName;
};

class ArraySessions {
 public:
  ArraySessions();
  ~ArraySessions();
  ArraySessions(const ArraySessions&) = delete;
  ArraySessions& operator=(const ArraySessions&) = delete;

  // The connected client kept for the array; null when none is.
  ArrayBaseAPI* find(PureArrayType kind, const std::string& server, const std::string& user) const;

  // Keeps a connected client for the array, replacing one kept before.
  void keep(PureArrayType kind, const std::string& server, const std::string& user,
            std::unique_ptr<ArrayBaseAPI> client);

  // Hands the kept client over to the caller; null when none is kept.
  std::unique_ptr<ArrayBaseAPI> take(PureArrayType kind, const std::string& server,
                                     const std::string& user);

  // The answers of the array so far (empty on first use).
  ArrayAnswers& answers(PureArrayType kind, const std::string& server, const std::string& user);

 private:
  static std::string key(PureArrayType kind, const std::string& server, const std::string& user);

  std::map<std::string, std::unique_ptr<ArrayBaseAPI>> clients_;
  std::map<std::string, ArrayAnswers> answers_;
};

#endif  // PURESTOR_UTILS_SESSIONS_H
