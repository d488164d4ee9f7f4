#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ldap/ldap_message.h"

namespace tralbex {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Header(uint8_t tag, std::size_t length) {
  return {tag, 0x84, uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)};
}

// Builds expected encodings the way the wire shows them: a constructed element is its 6-octet
// header and its content.
Bytes Cons(uint8_t tag, const Bytes& content) {
  Bytes out = Header(tag, content.size());
  for (auto byte : content) out.push_back(static_cast<uint8_t>(byte));
  return out;
}
Bytes Prim(uint8_t tag, std::string_view text) {
  Bytes out = {tag, uint8_t(text.size())};
  for (auto byte : text) out.push_back(static_cast<uint8_t>(byte));
  return out;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) for (auto byte : p) out.push_back(static_cast<uint8_t>(byte));
  return out;
}

Bytes AttributeList() {
  Bytes list;
  for (const char* a : kSearchAttributes) {
    Bytes p = Prim(0x04, a);
    for (auto byte : p) list.push_back(static_cast<uint8_t>(byte));
  }
  return Cons(0x30, list);
}

Bytes SearchPrefix() {
  // base "o=t", subtree, never dereference, 100 entries, 60 s, types and values
  return Cat({Prim(0x04, "o=t"), {0x0A, 0x01, 0x02, 0x0A, 0x01, 0x00, 0x02, 0x01, 0x64, 0x02, 0x01, 0x3C, 0x01, 0x01, 0x00}});
}

TEST(LdapEncode, BindAndUnbind) {
  CMsgBindRequest bind(1, "", "");
  ASSERT_TRUE(bind.Encode());
  const Bytes wantBind = Cons(0x30, Cat({{0x02, 0x01, 0x01}, Cons(0x60, {0x02, 0x01, 0x02, 0x04, 0x00, 0x80, 0x00})}));
  EXPECT_EQ(Bytes(bind.Encoded().begin(), bind.Encoded().end()), wantBind);

  CMsgUnbindRequest unbind(3);
  ASSERT_TRUE(unbind.Encode());
  const Bytes wantUnbind = Cons(0x30, Cat({{0x02, 0x01, 0x03}, Header(0x42, 0)}));
  EXPECT_EQ(Bytes(unbind.Encoded().begin(), unbind.Encoded().end()), wantUnbind);
}

TEST(LdapEncode, FilterPerOperator) {
  const Bytes equality = Cons(0xA3, Cat({Prim(0x04, "mail"), Prim(0x04, "ann")}));
  const Bytes approximate = Cons(0xA8, Cat({Prim(0x04, "mail"), Prim(0x04, "ann")}));
  const Bytes substrings = Cons(0xA4, Cat({Prim(0x04, "mail"), Cons(0x30, Prim(0x81, "ann"))}));
  struct Case {
    const char* op;
    const Bytes& filter;
  } cases[] = {
      {"is", equality},           {"IS", equality},           {"is like", approximate}, {"Is Like", approximate},
      {"contains", substrings},   {"begins with", substrings}, {"ends with", substrings}, {"isn't", substrings},
      {"doesn't contain", substrings}, {"anything", substrings},
  };
  for (const auto& c : cases) {
    CMsgSearchRequest request(2, "ann", "mail", c.op, "o=t");
    ASSERT_TRUE(request.Encode()) << c.op;
    const Bytes want = Cons(0x30, Cat({{0x02, 0x01, 0x02}, Cons(0x63, Cat({SearchPrefix(), c.filter, AttributeList()}))}));
    EXPECT_EQ(Bytes(request.Encoded().begin(), request.Encoded().end()), want) << c.op;
  }
}

TEST(LdapEncode, DefaultsAndOperation20) {
  CMsgSearchRequest plain;
  EXPECT_EQ(plain.scope, 0);
  EXPECT_EQ(plain.sizeLimit, 60);
  CMsgUnknown unknown;
  EXPECT_FALSE(unknown.Encode());
}

// A SearchResultEntry with the given attributes (type, values).
Bytes Entry(int id, std::string_view dn, const std::vector<std::pair<std::string, std::vector<std::string>>>& attrs) {
  Bytes list;
  for (const auto& [type, values] : attrs) {
    Bytes vals;
    for (const auto& v : values) vals = Cat({vals, Prim(0x04, v)});
    list = Cat({list, Cons(0x30, Cat({Prim(0x04, type), Cons(0x31, vals)}))});
  }
  return Cons(0x30, Cat({{0x02, 0x01, uint8_t(id)}, Cons(0x64, Cat({Prim(0x04, dn), Cons(0x30, list)}))}));
}

TEST(LdapDecode, EntryKeepsEveryValueInOrder) {
  const Bytes in = Entry(2, "cn=Ann,o=t", {{"cn", {"Ann"}}, {"mail", {"a@t.test", "ann@t.test"}}, {"sn", {}}});
  auto message = DecodeMessage(in);
  ASSERT_TRUE(message);
  auto* entry = dynamic_cast<CMsgSearchResponse*>(message.get());
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->MessageId(), 2);
  EXPECT_EQ(entry->ObjectName(), "cn=Ann,o=t");
  ASSERT_EQ(entry->Attributes().size(), 3u);
  EXPECT_EQ(entry->Attributes()[1].Type(), "mail");
  EXPECT_EQ(entry->Attributes()[1].Values(), (std::vector<std::string>{"a@t.test", "ann@t.test"}));
  EXPECT_EQ(entry->Attributes()[2].ValueAt(0), nullptr);
}

TEST(LdapDecode, MessageKinds) {
  struct Case {
    const char* what;
    Bytes in;
    int operation;  // -1: DecodeMessage gives nothing
    int32_t result;
    std::string text;
  } cases[] = {
      {"bind response refused",
       Cons(0x30, Cat({{0x02, 0x01, 0x01}, Cons(0x61, Cat({{0x0A, 0x01, 0x31}, Prim(0x04, ""), Prim(0x04, "no")}))})),
       kOpBindResponse, 49, "no"},
      {"search done with size limit (short headers)",
       {0x30, 0x0C, 0x02, 0x01, 0x02, 0x65, 0x07, 0x0A, 0x01, 0x04, 0x04, 0x00, 0x04, 0x00}, kOpSearchResultDone, 4, ""},
      {"reference with one URL",
       Cons(0x30, Cat({{0x02, 0x01, 0x02}, Cons(0x73, Prim(0x04, "ldap://ref.test/o=r"))})), kOpSearchResultReference, 0,
       ""},
      {"reference with two URLs keeps both",
       Cons(0x30, Cat({{0x02, 0x01, 0x02}, Cons(0x73, Cat({Prim(0x04, "ldap://a.test/"), Prim(0x04, "ldap://b.test/")}))})),
       kOpSearchResultReference, 0, ""},
      {"operation 7 gets the unknown class", Cons(0x30, Cat({{0x02, 0x01, 0x09}, Cons(0x67, {})})), 7, 0, ""},
      {"entry with a stray string at depth 4 is refused",
       Cons(0x30, Cat({{0x02, 0x01, 0x02}, Cons(0x64, Cat({Prim(0x04, "dn"), Cons(0x30, Prim(0x04, "x"))}))})), -1, 0, ""},
      {"truncated", {0x30, 0x0C, 0x02, 0x01, 0x02}, -1, 0, ""},
      {"not a SEQUENCE envelope but walkable", {0x02, 0x01, 0x05}, kOpNone, 0, ""},
  };
  for (const auto& c : cases) {
    auto message = DecodeMessage(c.in);
    if (c.operation < 0) {
      EXPECT_FALSE(message) << c.what;
      continue;
    }
    ASSERT_TRUE(message) << c.what;
    EXPECT_EQ(message->Operation(), c.operation) << c.what;
    EXPECT_EQ(message->ResultCode(), c.result) << c.what;
    EXPECT_EQ(message->ErrorText(), c.text) << c.what;
  }
}

TEST(LdapDecode, Version2ReferralTextGivesUrls) {
  const Bytes in = Cons(0x30, Cat({{0x02, 0x01, 0x02},
                                   Cons(0x65, Cat({{0x0A, 0x01, 0x09}, Prim(0x04, ""),
                                                   Prim(0x04, "Referral:\nldap://ref.test/ou=x,o=r\nldap://b.test/")}))}));
  auto message = DecodeMessage(in);
  ASSERT_TRUE(message);
  auto* done = dynamic_cast<CMsgSearchResult*>(message.get());
  ASSERT_TRUE(done);
  EXPECT_EQ(done->ResultCode(), 9);
  EXPECT_EQ(done->Urls(), (std::vector<std::string>{"ldap://ref.test/ou=x,o=r", "ldap://b.test/"}));
}

TEST(LdapDecode, Version3ReferralResultGivesUrls) {
  // SearchResultDone with result 10, a diagnostic and the [3] referral field of two URLs.
  const Bytes in = Cons(0x30, Cat({{0x02, 0x01, 0x02},
                                   Cons(0x65, Cat({{0x0A, 0x01, 0x0A}, Prim(0x04, ""), Prim(0x04, "go elsewhere"),
                                                   Cons(0xA3, Cat({Prim(0x04, "ldap://r.test:636/o=x"),
                                                                   Prim(0x04, "ldap://s.test/")}))}))}));
  auto message = DecodeMessage(in);
  ASSERT_TRUE(message);
  auto* done = dynamic_cast<CMsgSearchResult*>(message.get());
  ASSERT_TRUE(done);
  EXPECT_EQ(done->ResultCode(), 10);
  EXPECT_EQ(done->ErrorText(), "go elsewhere");
  EXPECT_EQ(done->Urls(), (std::vector<std::string>{"ldap://r.test:636/o=x", "ldap://s.test/"}));

  // A referral field that is not a list of strings is refused.
  const Bytes bad = Cons(0x30, Cat({{0x02, 0x01, 0x02},
                                    Cons(0x65, Cat({{0x0A, 0x01, 0x0A}, Prim(0x04, ""), Prim(0x04, ""),
                                                    Cons(0xA3, {0x02, 0x01, 0x01})}))}));
  EXPECT_FALSE(DecodeMessage(bad));
}

TEST(LdapEncode, AbandonAndVersion3Bind) {
  CMsgAbandonRequest abandon(5, 2);
  ASSERT_TRUE(abandon.Encode());
  EXPECT_EQ(Bytes(abandon.Encoded().begin(), abandon.Encoded().end()),
            Cons(0x30, Cat({{0x02, 0x01, 0x05}, {0x50, 0x01, 0x02}})));
  CMsgBindRequest bind(1, "", "", 3);
  ASSERT_TRUE(bind.Encode());
  EXPECT_EQ(Bytes(bind.Encoded().begin(), bind.Encoded().end()),
            Cons(0x30, Cat({{0x02, 0x01, 0x01}, Cons(0x60, {0x02, 0x01, 0x03, 0x04, 0x00, 0x80, 0x00})})));
}

TEST(LdapReply, NextOperationWithSameIdAndResult) {
  // Operation 7 is answered by operation 8, which has no body of its own: only the envelope.
  auto unknown = DecodeMessage(Cons(0x30, Cat({{0x02, 0x01, 0x09}, Cons(0x67, {})})));
  ASSERT_TRUE(unknown);
  unknown->SetResultCode(52);
  auto reply = CreateReply(*unknown);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Operation(), 8);
  ASSERT_TRUE(reply->Encode());
  EXPECT_EQ(Bytes(reply->Encoded().begin(), reply->Encoded().end()), Cons(0x30, {0x02, 0x01, 0x09}));

  // A BindRequest is answered by a BindResponse carrying the result and the text.
  CMsgBindRequest bind(4, "", "");
  bind.SetResultCode(52);
  bind.SetErrorText("Function not implemented");
  auto bindReply = CreateReply(bind);
  ASSERT_TRUE(bindReply);
  ASSERT_TRUE(bindReply->Encode());
  const Bytes want = Cons(0x30, Cat({{0x02, 0x01, 0x04},
                                     Cons(0x61, Cat({{0x0A, 0x01, 0x34}, Prim(0x04, ""), Prim(0x04, "Function not implemented")}))}));
  EXPECT_EQ(Bytes(bindReply->Encoded().begin(), bindReply->Encoded().end()), want);

  CMsgUnknown none;
  EXPECT_FALSE(CreateReply(none)) << "operation 20 has no next";
}

}  // namespace
}  // namespace tralbex
