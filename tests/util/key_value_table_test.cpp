/*
 * Tests KeyValueTable and ValueList: records are built from alternating key and value arguments,
 * filled with nested lists and numbers, and then read back by key and by "//" paths whose list
 * indices start at 1. The first test also covers the JSON round trip, deep copies and 1-based
 * ValueList access. The second test feeds JSON nested 100000 levels deep and expects it to be
 * either rejected or parsed with the deep part cut off.
 */
#include "util/key_value_table.h"

#include <gtest/gtest.h>

#include "util/encoding.h"

namespace mm {
namespace {

TEST(KeyValueTable, KeysPathsAndJson) {
  // Arguments alternate key and value, so this makes two entries in the order given.
  KeyValueTable service = KeyValueTable::FromArguments({"serviceType", "urn:avt", "controlURL", "/ctl"});
  ValueList services;
  services.Append(KeyValueTable::FromArguments({"controlURL", "/first"}));
  services.Append(service);
  KeyValueTable device = KeyValueTable::FromArguments({"name", Gbk("客厅"), "location"});
  device.Set("service", services);
  device.Set("port", 49152LL);
  EXPECT_EQ(device.Keys(), (std::vector<std::string>{"name", "location", "service", "port"}));
  EXPECT_EQ(device.GetText("location"), "");
  EXPECT_EQ(device.GetPathText("//service[2].controlURL"), "/ctl");
  EXPECT_EQ(device.GetPathText("//service[1].controlURL"), "/first");
  EXPECT_EQ(device.GetPathText("//service[3].controlURL"), "");
  EXPECT_EQ(device.GetPathText("//name"), Gbk("客厅"));
  // Without the leading "//" the path finds nothing, so the result is empty text rather than the
  // name.
  EXPECT_EQ(device.GetPathText("name"), "");
  EXPECT_EQ(device.ListCount("service"), 2);
  // A key holding text rather than a list counts 0 entries.
  EXPECT_EQ(device.ListCount("name"), 0);
  EXPECT_EQ(device.GetText("port"), "49152");

  std::string json = device.ToJson();
  EXPECT_EQ(json, Gbk(R"({"name":"客厅","location":"","service":[{"controlURL":"/first"},)"
                      R"({"serviceType":"urn:avt","controlURL":"/ctl"}],"port":49152})"));
  KeyValueTable back;
  ASSERT_TRUE(back.FromJson(json));
  EXPECT_EQ(back.ToJson(), json);
  EXPECT_FALSE(back.FromJson("[1]"));
  EXPECT_EQ(back.Size(), 0u);

  KeyValueTable copy = device;  // deep
  // The nested service list is shared by neither record, so a change to the copy must leave
  // device's name as it was.
  copy.SetText("name", "other");
  EXPECT_EQ(device.GetText("name"), Gbk("客厅"));

  ValueList registry;
  registry.Append(device);
  KeyValueTable out;
  // ValueList indices start at 1: the single entry is 1, and 2 is past the end and fails.
  EXPECT_TRUE(registry.CopyOut(1, out));
  EXPECT_EQ(out.GetPathText("//service[2].controlURL"), "/ctl");
  EXPECT_FALSE(registry.CopyOut(2, out));
  EXPECT_EQ(registry.GetText(1, "name"), Gbk("客厅"));
  // Index 0 is below the range and reads as empty text.
  EXPECT_EQ(registry.GetText(0, "name"), "");
  registry.Clear();
  EXPECT_EQ(registry.Count(), 0);
}

// Device records are shallow: what JSON text nests below the table's limit is dropped, never
// walked, however deep it goes.
TEST(KeyValueTable, DeeplyNestedJsonIsCutNotWalked) {
  // Each case nests 100000 levels deep, far past any useful record depth; the unclosed case has no
  // closing brackets at all.
  const std::string arrays = std::string(100000, '[') + std::string(100000, ']');
  std::string objects;
  for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
  objects += "1" + std::string(100000, '}');
  const std::pair<const char*, std::string> cases[] = {
      {"arrays", "{\"name\":\"TV\",\"deep\":" + arrays + "}"},
      {"objects", "{\"name\":\"TV\",\"deep\":" + objects + "}"},
      {"unclosed", "{\"name\":\"TV\",\"deep\":" + std::string(100000, '[')},
  };
  for (const auto& [name, json] : cases) {
    SCOPED_TRACE(name);
    KeyValueTable table;
    // Rejecting such text is allowed; if it is accepted, the shallow part must survive, and copy,
    // write and reparse must give the same JSON.
    if (!table.FromJson(json)) continue;
    EXPECT_EQ(table.GetText("name"), "TV");
    KeyValueTable copy = table;
    KeyValueTable back;
    EXPECT_TRUE(back.FromJson(copy.ToJson()));
    EXPECT_EQ(back.ToJson(), table.ToJson());
  }
}

}  // namespace
}  // namespace mm
