"""Prints what a mail reader sees in a message file, one fact per line, for the tests."""
import email
import email.policy
import sys

with open(sys.argv[1], "rb") as f:
    msg = email.message_from_binary_file(f, policy=email.policy.default)


def tree(part, depth=0):
    print("part:" + "  " * depth + part.get_content_type())
    if part.is_multipart():
        for sub in part.iter_parts():
            tree(sub, depth + 1)


print("subject:" + str(msg["Subject"]))
print("from-name:" + msg["From"].addresses[0].display_name)
print("from-addr:" + msg["From"].addresses[0].addr_spec)
print("to-name:" + msg["To"].addresses[0].display_name)
print("to-addr:" + msg["To"].addresses[0].addr_spec)
print("to-count:%d" % len(msg["To"].addresses))
print("date-ok:%d" % (msg["Date"].datetime is not None))
tree(msg)
for part in msg.walk():
    if part.get_content_type() == "text/html":
        print("charset:" + part.get_content_charset())
        raw = part.get_payload(decode=True)
        text = raw.decode(part.get_content_charset())
        # Line breaks of a text part are CR LF on the wire; the decoder may give LF.
        for line in text.replace("\r\n", "\n").split("\n"):
            print("body:" + line)
