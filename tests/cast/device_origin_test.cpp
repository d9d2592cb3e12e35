#include "cast/device_origin.h"

#include <gtest/gtest.h>

#include <string>

namespace mm {
namespace {

// Every way of writing a host that a lenient URL reader (or curl) would take to mean another
// host than the one compared must count as no IPv4 literal at all.
TEST(DeviceOriginTest, OnlyAPlainDottedAddressIsALiteralHost) {
  struct Case {
    const char* url;
    const char* host;  // empty: none
  };
  const Case cases[] = {
      {"http://192.0.2.2:49152/description.xml", "192.0.2.2"},
      {"http://192.0.2.2/description.xml", "192.0.2.2"},
      {"http://192.0.2.2", "192.0.2.2"},
      {"HTTP://192.0.2.2:80/x", "192.0.2.2"},
      {"https://192.0.2.2:443/x", "192.0.2.2"},
      {"http://0.0.0.0:1/", "0.0.0.0"},
      {"http://255.255.255.255:65535/", "255.255.255.255"},
      {"http://localhost:49152/d.xml", ""},
      {"http://tv.local/d.xml", ""},
      {"http://0177.0.0.1/", ""},            // octal
      {"http://0x7f.0.0.1/", ""},            // hexadecimal
      {"http://2130706433/", ""},            // one number
      {"http://127.1/", ""},                 // short form
      {"http://192.0.2.256/", ""},
      {"http://192.0.2.2.3/", ""},
      {"http://192.0.2./", ""},
      {"http://192.0.2.2:/", ""},            // empty port
      {"http://192.0.2.2:0/", ""},
      {"http://192.0.2.2:65536/", ""},
      {"http://192.0.2.2:080/", ""},
      {"http://192.0.2.2:80x/", ""},
      {"http://192.0.2.2@127.0.0.1/", ""},   // user information
      {"http://127.0.0.1:80@192.0.2.2/", ""},
      {"http://192.0.2.2?@127.0.0.1/", ""},
      {"http://192.0.2.2#@127.0.0.1/", ""},
      {"http://192.0.2.2\\@127.0.0.1/", ""},
      {"http://[::1]:80/", ""},
      {"http:// 192.0.2.2/", ""},
      {"ftp://192.0.2.2/", ""},
      {"//192.0.2.2/", ""},
      {"192.0.2.2:80/", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Ipv4LiteralHost(c.url), c.host) << c.url;
}

TEST(DeviceOriginTest, ALocationIsTheSendersOwnAddressOverHttp) {
  struct Case {
    const char* location;
    const char* sender;
    bool fetched;
  };
  const Case cases[] = {
      {"http://192.0.2.2:49152/d.xml", "192.0.2.2", true},
      {"http://192.0.2.2:49152/d.xml", "192.0.2.20", false},
      {"http://198.51.100.2:49152/d.xml", "192.0.2.2", false},  // another host
      {"http://127.0.0.1:8080/admin", "192.0.2.2", false},      // loopback from a device
      {"http://127.0.0.1:8080/d.xml", "127.0.0.1", true},       // a renderer on this computer
      {"https://192.0.2.2/d.xml", "192.0.2.2", false},
      {"http://192.0.2.2/d.xml", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(LocationIsSender(c.location, c.sender), c.fetched) << c.location << " from " << c.sender;
}

TEST(DeviceOriginTest, ARequestGoesOnlyToTheLocationsHostOnAnyPort) {
  const std::string location = "http://192.0.2.2:49152/d.xml";
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"http://192.0.2.2:49152/AVTransport/control", true},
      {"http://192.0.2.2:8080/ctl", true},
      {"http://192.0.2.2/ctl", true},
      {"https://192.0.2.2/ctl", true},
      {"http://198.51.100.2:49152/ctl", false},
      {"http://127.0.0.1:49152/ctl", false},
      {"http://192.0.2.2@198.51.100.2/ctl", false},
      {"/ctl", false},  // not resolved: no host at all
  };
  for (const Case& c : cases) EXPECT_EQ(OnLocationHost(c.url, location), c.allowed) << c.url;
  EXPECT_FALSE(OnLocationHost("http://192.0.2.2/ctl", "http://tv.local/d.xml")) << "a location without a literal host";
}

}  // namespace
}  // namespace mm
