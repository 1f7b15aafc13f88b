// A fixture site on the loopback test bed for the audit tests: the page, its
// robots.txt and favicon, the www twin (which answers 301), fake outside
// services (rank, Facebook, +1, Twitter, page rank) and a profile page, all
// on one server reached through RESOLVE with RESOLVE_ONLY on.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "tests/support/test_server.h"

namespace audit::testing {

// The page the site serves at "/": every kind of fact the audit reads
// ("{port}" stands for the server's port).
extern const char kFixturePage[];

class FixtureSite {
  // Before `server`, so that the server (and its threads, which read the
  // replies) is gone before they are.
  std::mutex mutex_;
  std::map<std::string, ScriptedReply> replies_;  // by path without query

 public:
  // Points the settings at this site and its services.
  FixtureSite();
  ~FixtureSite();

  // "http://site.test:PORT" + path.
  std::string url(const std::string& path = "/") const;
  // Replaces the reply for one path (any host); "/robots.txt", a service
  // path such as "/rank" or a page path.
  void set(const std::string& path, ScriptedReply reply);
  // kFixturePage with the port filled in.
  std::string page_text() const;
  // Every service answers 500.
  void break_services();

  TestServer server;

 private:
  ScriptedReply reply_for(const ReceivedRequest& request);
};

}  // namespace audit::testing
