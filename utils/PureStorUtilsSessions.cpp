/*
 * Keeps, per array key, one connected client and the answers gathered so far, in two separate
 * maps; find lends the client, take moves it out and drops its entry, and answers creates an empty
 * entry on first use.
 */
#include "PureStorUtilsSessions.h"

#include "ArrayBaseAPI.h"

ArraySessions::ArraySessions() = default;

// The clients' destructors log out.
ArraySessions::~ArraySessions() = default;

std::string ArraySessions::key(PureArrayType kind, const std::string& server,
                               const std::string& user) {
  // The kind's number, server and user joined by newlines: kind 1, server "a", user "b" gives
  // "1\na\nb", so "a"+"bc" and "ab"+"c" stay distinct.
  return std::to_string(static_cast<int>(kind)) + "\n" + server + "\n" + user;
}

ArrayBaseAPI* ArraySessions::find(PureArrayType kind, const std::string& server,
                                  const std::string& user) const {
  auto found = clients_.find(key(kind, server, user));
  return found == clients_.end() ? nullptr : found->second.get();
}

void ArraySessions::keep(PureArrayType kind, const std::string& server, const std::string& user,
                         std::unique_ptr<ArrayBaseAPI> client) {
  // Assigning over an existing entry destroys the client kept before.
  clients_[key(kind, server, user)] = std::move(client);
}

std::unique_ptr<ArrayBaseAPI> ArraySessions::take(PureArrayType kind, const std::string& server,
                                                  const std::string& user) {
  auto found = clients_.find(key(kind, server, user));
  if (found == clients_.end()) return nullptr;
  std::unique_ptr<ArrayBaseAPI> client = std::move(found->second);
  // Erasing the moved-from entry leaves clients_ holding only connected clients.
  clients_.erase(found);
  return client;
}

ArrayAnswers& ArraySessions::answers(PureArrayType kind, const std::string& server,
                                     const std::string& user) {
  // operator[] default-constructs the ArrayAnswers, all flags false, when the key is new.
  return answers_[key(kind, server, user)];
}
