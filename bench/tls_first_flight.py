"""What the first bytes of a TLS connection say about its handshake.

The relay reads them to count, per connection, whether the client offered to
resume a session and whether the server took it or made a full handshake with
its certificate. Only the plain-text start of the handshake is read: the
records up to the server's certificate (TLS 1.2) or its ServerHello (TLS 1.3).
"""

TLS_CHANGE_CIPHER_SPEC = 20
TLS_HANDSHAKE = 22
CLIENT_HELLO, SERVER_HELLO, CERTIFICATE = 1, 2, 11
SESSION_TICKET_EXTENSION, PRE_SHARED_KEY_EXTENSION, SUPPORTED_VERSIONS_EXTENSION = 35, 41, 43


def tls_records(data):
    """The complete TLS records at the start of data: [(content type, fragment)]."""
    records = []
    at = 0
    while at + 5 <= len(data):
        end = at + 5 + int.from_bytes(data[at + 3:at + 5], "big")
        if end > len(data):
            break
        records.append((data[at], bytes(data[at + 5:end])))
        at = end
    return records


def handshake_message(record, message_type):
    """The record's fragment when it is a handshake record starting with a
    message of that type, else None."""
    kind, fragment = record
    return fragment if kind == TLS_HANDSHAKE and fragment[:1] == bytes([message_type]) else None


def read_hello(message):
    """(session id length, {extension type: length}) of a ClientHello or ServerHello message."""
    at = 4 + 2 + 32  # handshake header, version, random
    session_id_length = message[at]
    at += 1 + session_id_length
    if message[0] == CLIENT_HELLO:
        at += 2 + int.from_bytes(message[at:at + 2], "big")  # cipher suites
        at += 1 + message[at]  # compression methods
    else:
        at += 2 + 1  # the chosen cipher suite and compression method
    end = at + 2 + int.from_bytes(message[at:at + 2], "big")
    at += 2
    extensions = {}
    while at + 4 <= end:
        length = int.from_bytes(message[at + 2:at + 4], "big")
        extensions[int.from_bytes(message[at:at + 2], "big")] = length
        at += 4 + length
    return session_id_length, extensions


def client_offers_resumption(data):
    """Whether the ClientHello at the start of data offers to resume a session:
    a TLS 1.3 pre-shared key, a TLS 1.2 session ticket, or the session id of a
    client that does not offer TLS 1.3 (one that does sends a random id); None
    while it is incomplete."""
    records = tls_records(data)
    if not records:
        return None
    hello = handshake_message(records[0], CLIENT_HELLO)
    if hello is None:
        return False
    session_id_length, extensions = read_hello(hello)
    return (PRE_SHARED_KEY_EXTENSION in extensions or extensions.get(SESSION_TICKET_EXTENSION, 0) > 0
            or (session_id_length > 0 and SUPPORTED_VERSIONS_EXTENSION not in extensions))


def server_resumed(data):
    """Whether the server's first flight at the start of data resumes a session
    (True) or makes a full handshake with a certificate (False); None while it is
    incomplete or not understood."""
    records = tls_records(data)
    hello = handshake_message(records[0], SERVER_HELLO) if records else None
    if hello is None:
        return None
    _, extensions = read_hello(hello)
    if PRE_SHARED_KEY_EXTENSION in extensions:
        return True
    if SUPPORTED_VERSIONS_EXTENSION in extensions:  # TLS 1.3 without a key: a full handshake
        return False
    # TLS 1.2: a full handshake sends its certificate next, a resumed one
    # changes cipher spec at once.
    hello_end = 4 + int.from_bytes(hello[1:4], "big")
    if len(hello) > hello_end:
        return None if hello[hello_end] != CERTIFICATE else False
    if len(records) < 2:
        return None
    if records[1][0] == TLS_CHANGE_CIPHER_SPEC:
        return True
    return False if handshake_message(records[1], CERTIFICATE) is not None else None


def read_first_flight(reader, data):
    """reader(data), or None when data is not the TLS it expects."""
    try:
        return reader(data)
    except IndexError:
        return None
