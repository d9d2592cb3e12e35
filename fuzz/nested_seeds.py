#!/usr/bin/env python3
"""Writes the nested seeds of the tree readers' corpora (fuzz/corpus/*/nested_*): documents
nested far deeper than any peer writes them, which every walk over the tree must survive, and
for the JSON document a series of changes that nest it deeper with every change.

    python3 fuzz/nested_seeds.py
"""
import os

corpus = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def nested(levels, inner="x", open_="<a>", close="</a>"):
    return open_ * levels + inner + close * levels


def provider_text(text):
    """A string as FuzzedDataProvider.ConsumeRandomLengthString reads it, with its end mark."""
    return text.replace("\\", "\\\\") + "\\n"


def write(target, name, data):
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(corpus, target, name), "wb") as f:
        f.write(data)


def description(friendly="TV", inside=""):
    return ('<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0">'
            '<device><friendlyName>' + friendly + '</friendlyName><serviceList><service>'
            '<serviceType>urn:schemas-upnp-org:service:AVTransport:1</serviceType>'
            '<controlURL>/ctl</controlURL></service></serviceList>' + inside + '</device></root>')


deep = 20000
chain = nested(4000, '<X_DLNADOC xmlns="urn:schemas-dlna-org:device-1-0">DMR-1.50</X_DLNADOC>',
               "<deviceList><device>", "</device></deviceList>")
write("device_description", "nested_friendly_name", provider_text("http://127.0.0.1:1/d.xml") +
      description(nested(deep)))
write("device_description", "nested_devices", provider_text("http://127.0.0.1:1/d.xml") +
      description(inside=chain))

soap = ('<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><s:Fault>'
        '<faultstring>{}</faultstring><detail><UPnPError><errorCode>716</errorCode></UPnPError>'
        '</detail></s:Fault></s:Body></s:Envelope>')
write("soap_fault", "nested_fault_string", soap.format(nested(deep)))
write("soap_fault", "nested_fault_below", nested(deep, soap.format("x")))

write("xml_tree", "nested", provider_text("r/a/a") + provider_text("n") + "<r>" + nested(deep) + "</r>")

video = "<video><a/><b/><c/><name>{}</name></video>"
write("catalogue_answer", "nested.xml", '<rss><list recordcount="1">' + video.format(nested(deep)) +
      "</list></rss>")
write("catalogue_answer", "nested.json", '{"total":1,"list":[{"vod_name":' + nested(deep, "1", "[", "]") + "}]}")

# The JSON document: a text nested deep, and one that every change nests 204 levels deeper: the
# value, an object nested 205 deep, is merged into the innermost object, which the path repeated
# once more reaches; the last change merges at the root, which copies the whole document.
write("json_document", "nested_text", provider_text("") + provider_text("") + nested(deep, "1", "[", "]") +
      "\x00\x00")
steps = 204
changes = [(1, k) for k in range(20)] + [(1, 0)]  # SetValue(path repeated k times, value as JSON)
tail = [1, len(changes)]  # read from the back: UTF-8 flag, number of changes, then kind and argument
for kind, argument in changes:
    tail += [kind, argument]
write("json_document", "nested_by_changes",
      provider_text("['a']" * steps).encode() + provider_text(nested(steps, "{}", '{"a":', "}")).encode() + b"{}" +
      bytes(reversed(tail)))
