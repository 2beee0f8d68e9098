// A simulator started in-process on an OS-chosen port, with request helpers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "archive.h"
#include "ixsim_client.h"
#include "server.h"

namespace ixsim_test {

// A login request that succeeds unless a fault is armed.
inline std::string LoginBody() {
  return Envelope("login", ClientInfo("") +
                               "<String_2>Administrator</String_2><String_3>elo</String_3>"
                               "<String_4>x</String_4><String_5 xsi:nil=\"true\"/>");
}

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override { Restart({}); }

  void Restart(ixsim::ServerOptions options) {
    server_.reset();
    server_ = std::make_unique<ixsim::Server>(ixsim::Archive::Default(), std::move(options));
    server_->Start();
  }

  std::string Base() const { return "/ix-demo/"; }
  HttpReply Call(const std::string& op, const std::string& parts) {
    RawConnection c(server_->Port());
    return c.Post(Base() + "ix", Envelope(op, parts));
  }
  // Logs in and returns the ticket; fails the test on a fault.
  std::string Login(const std::string& user = "Administrator", const std::string& pwd = "elo",
                    const std::string& runAs = "<String_5 xsi:nil=\"true\"/>") {
    HttpReply r =
        Call("login", ClientInfo("") + "<String_2>" + user + "</String_2><String_3>" + pwd +
                          "</String_3><String_4>Quillon for Mondrel</String_4>" + runAs);
    SoapReply reply(r.body);
    EXPECT_EQ(r.status, 200) << reply.FaultString();
    return reply.Text(reply.Member(reply.Result(), "clientInfo"), "ticket");
  }

  std::unique_ptr<ixsim::Server> server_;
};

// Selector values as getConstants hands them out.
inline constexpr int64_t kLockNo = 1;
inline constexpr int64_t kByIds = 0x1;
inline constexpr int64_t kGroupsOfMemberRecursive = 0x8;
inline constexpr int64_t kAllGroups = 0x10;
inline constexpr int64_t kAllUsers = 0x20;
inline constexpr int64_t kMbBasicData = 0x100000003LL;
inline constexpr int64_t kMbDocument = 0x200000040LL;
inline constexpr int64_t kNoFileData = -9;
inline constexpr int64_t kDocMaskAll = -1;

}  // namespace ixsim_test
