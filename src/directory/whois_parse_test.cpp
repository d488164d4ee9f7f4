#include "directory/whois_parse.h"

#include <gtest/gtest.h>

namespace tralbex {
namespace {

TEST(ParseWhoisOutput, RegistryRecord) {
  const char* text =
      "Registrant:\r\n"
      "   Example Holdings (EXAMPLE-DOM)\r\n"
      "\r\n"
      "   Domain Name: EXAMPLE.TEST\r\n"
      "\r\n"
      "   Administrative Contact, Technical Contact:\r\n"
      "      Hostmaster, Example  (EH1-TEST)  hostmaster@example.test\r\n"
      "      +1 555 0100\r\n"
      "\r\n"
      "   Record last updated on 04-Mar-1999.\r\n"
      "   Record created on 15-Jan-1995.\r\n"
      "   Database last updated on 17-Dec-2026 12:00:00 UTC.\r\n"
      "\r\n"
      "   Domain servers in listed order:\r\n"
      "\r\n"
      "   NS1.EXAMPLE.TEST\t\t10.77.0.2\r\n"
      "   NS2.EXAMPLE.TEST\t10.77.0.3\r\n"
      "\r\n"
      "   After the list: not a server\r\n";
  WhoisForm form;
  ParseWhoisOutput(text, form);
  EXPECT_EQ(form.domainName, "EXAMPLE.TEST");
  EXPECT_EQ(form.recordUpdated, "04-Mar-1999");
  EXPECT_EQ(form.recordCreated, "15-Jan-1995");
  EXPECT_EQ(form.databaseUpdated, "17-Dec-2026 12:00:00 UTC");
  ASSERT_EQ(form.servers.size(), 2u);
  EXPECT_EQ(form.servers[0], std::make_pair(std::string("10.77.0.2"), std::string("NS1.EXAMPLE.TEST")));
  EXPECT_EQ(form.servers[1], std::make_pair(std::string("10.77.0.3"), std::string("NS2.EXAMPLE.TEST")));
  EXPECT_EQ(form.contact,
            "Administrative Contact, Technical Contact:\r\n"
            "Hostmaster, Example  (EH1-TEST)  hostmaster@example.test\r\n"
            "+1 555 0100\r\n\r\n");
}

struct FieldCase {
  const char* what;
  const char* text;
  std::string WhoisForm::*field;
  const char* value;
};

TEST(ParseWhoisOutput, SingleFields) {
  const FieldCase cases[] = {
      {"created date loses its final dot", "Record created on 01-Jan-1990.", &WhoisForm::recordCreated, "01-Jan-1990"},
      {"netname fills the domain name", "  Netname: TESTNET  ", &WhoisForm::domainName, "TESTNET"},
      {"bare LF and lone CR line ends", "x\nDomain Name: A.TEST\rRecord last updated on 1.", &WhoisForm::domainName,
       "A.TEST"},
      {"keyword with nothing after it", "Record created on", &WhoisForm::recordCreated, ""},
      {"keyword shorter than its skip", "Netname:", &WhoisForm::domainName, ""},
      {"the later value wins", "Domain Name: ONE.TEST\nDomain Name: TWO.TEST", &WhoisForm::domainName, "TWO.TEST"},
      {"first keyword in table order applies", "Domain Name: X Record created on Y.", &WhoisForm::domainName,
       "X Record created on Y."},
  };
  for (const auto& c : cases) {
    WhoisForm form;
    ParseWhoisOutput(c.text, form);
    EXPECT_EQ(form.*(c.field), c.value) << c.what;
  }
}

TEST(ParseWhoisOutput, ServerListsAndContacts) {
  WhoisForm form;
  ParseWhoisOutput(
      "Domain System inverse mapping provided by:\n"
      "NS.ONE.TEST\t\t10.0.0.1\n"
      "NOTAB.TEST\n"
      "\n"
      "Coordinator:\n"
      "   Operator, Net\n",  // the contact ends with the text
      form);
  ASSERT_EQ(form.servers.size(), 2u);
  EXPECT_EQ(form.servers[0].first, "10.0.0.1");
  EXPECT_EQ(form.servers[0].second, "NS.ONE.TEST");
  EXPECT_EQ(form.servers[1].first, "NOTAB.TEST");
  EXPECT_EQ(form.servers[1].second, "NOTAB.TEST");
  EXPECT_EQ(form.contact, "Coordinator:\r\nOperator, Net\r\n\r\n");
}

TEST(ParseWhoisOutput, LongLinesAndManyServersStayBounded) {
  std::string text = "Domain Name: " + std::string(600, 'A') + "\n";
  text += "Domain servers in listed order:\n";
  for (int i = 0; i < 500; ++i) text += "NS" + std::to_string(i) + ".TEST\t10.0.0." + std::to_string(i % 250) + "\n";
  for (int i = 0; i < 2000; ++i) text += "Contact line " + std::to_string(i) + "\n";
  WhoisForm form;
  ParseWhoisOutput(text, form);
  EXPECT_EQ(form.domainName.size(), kWhoisLineMax - 13);
  EXPECT_EQ(form.servers.size(), kWhoisMaxServers);
  EXPECT_LE(form.contact.size(), kWhoisMaxContact);
}

}  // namespace
}  // namespace tralbex
