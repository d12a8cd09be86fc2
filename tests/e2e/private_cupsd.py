"""A private CUPS server for one test run: its own folders, a listening
socket file and no network port, queues whose jobs stay in its spool folder
(their documents kept, nothing printed), and a small IPP client that reads a
job's attributes back as the server recorded them."""
import http.client
import os
import shutil
import socket
import struct
import subprocess
import tempfile
import time

CUPSD = "/usr/sbin/cupsd"


class _UnixHttp(http.client.HTTPConnection):
    def __init__(self, path, timeout=10):
        super().__init__("localhost", timeout=timeout)
        self._path = path

    def connect(self):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(self.timeout)
        self.sock.connect(self._path)


def _attribute(tag, name, value):
    data = value if isinstance(value, bytes) else value.encode()
    return struct.pack(">BH", tag, len(name)) + name.encode() + struct.pack(">H", len(data)) + data


def _decode_value(tag, data):
    if tag in (0x21, 0x23):  # integer, enum
        return struct.unpack(">i", data)[0]
    if tag == 0x22:  # boolean
        return data != b"\0"
    if 0x40 <= tag <= 0x4F:
        return data.decode("utf-8", "replace")
    return data


def parse_ipp(body):
    """Status code and the attribute groups of an IPP response: a list of
    (group tag, {name: [values]}). Collections are skipped."""
    status = struct.unpack(">H", body[2:4])[0]
    pos, groups, current, name, depth = 8, [], None, None, 0
    while pos < len(body):
        tag = body[pos]
        pos += 1
        if tag <= 0x0F:  # a delimiter
            if tag == 0x03:
                break
            current = {}
            groups.append((tag, current))
            continue
        name_len = struct.unpack(">H", body[pos:pos + 2])[0]
        new_name = body[pos + 2:pos + 2 + name_len].decode()
        pos += 2 + name_len
        value_len = struct.unpack(">H", body[pos:pos + 2])[0]
        value = body[pos + 2:pos + 2 + value_len]
        pos += 2 + value_len
        if tag == 0x34:  # begCollection
            depth += 1
            if depth == 1 and new_name:
                name = new_name
            continue
        if tag == 0x37:  # endCollection
            depth -= 1
            continue
        if depth:
            continue
        if new_name:
            name = new_name
        current.setdefault(name, []).append(_decode_value(tag, value))
    return status, groups


class PrivateCupsd:
    """cupsd on a socket file in a temporary folder, ended by stop()."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="e2e-cupsd-")
        for sub in ("spool", "cache", "state", "log", "tmp", "conf"):
            os.makedirs(os.path.join(self.root, sub))
        self.socket_path = os.path.join(self.root, "cups.sock")
        r = lambda *p: os.path.join(self.root, *p)  # noqa: E731
        with open(r("cupsd.conf"), "w") as f:
            f.write("LogLevel info\nListen %s\nBrowsing Off\nWebInterface No\nDefaultAuthType None\n"
                    "PreserveJobHistory On\nPreserveJobFiles On\nErrorPolicy abort-job\n"
                    "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n" % self.socket_path)
        with open(r("cups-files.conf"), "w") as f:
            f.write("ServerRoot %s\nRequestRoot %s\nTempDir %s\nCacheDir %s\nStateDir %s\nErrorLog %s\n"
                    "AccessLog %s\nPageLog %s\nFileDevice Yes\n" % (
                        r("conf"), r("spool"), r("tmp"), r("cache"), r("state"), r("log", "error_log"),
                        r("log", "access_log"), r("log", "page_log")))
        self.env = dict(os.environ, CUPS_SERVER=self.socket_path, HOME=r("tmp"))
        for name in ("LPDEST", "PRINTER"):
            self.env.pop(name, None)
        with open(r("log", "cupsd.out"), "w") as out:
            self.proc = subprocess.Popen([CUPSD, "-f", "-c", r("cupsd.conf"), "-s", r("cups-files.conf")],
                                         stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        end = time.monotonic() + 15
        while time.monotonic() < end:
            if os.path.exists(self.socket_path) and self._answers():
                return
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        self.stop()
        raise RuntimeError("the private cupsd did not start")

    def _answers(self):
        try:
            self.ipp(0x000B, [])  # Get-Printer-Attributes of nothing in particular
            return True
        except OSError:
            return False

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)
        if not os.environ.get("E2E_KEEP_TEMP"):
            shutil.rmtree(self.root, True)

    def admin(self, *command):
        subprocess.run(list(command), env=self.env, check=True, timeout=20,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def add_queue(self, name, accepting=True):
        """A raw queue: each job's document stays in the spool folder as sent."""
        self.admin("lpadmin", "-p", name, "-E", "-v", "file:///dev/null")
        if not accepting:
            self.admin("cupsreject", name)

    def set_default(self, name):
        self.admin("lpadmin", "-d", name)

    def ipp(self, operation, attributes, path="/"):
        body = struct.pack(">BBHI", 2, 0, operation, 1) + b"\x01"
        body += _attribute(0x47, "attributes-charset", "utf-8")
        body += _attribute(0x48, "attributes-natural-language", "en")
        for tag, name, value in attributes:
            body += _attribute(tag, name, value)
        body += b"\x03"
        conn = _UnixHttp(self.socket_path)
        try:
            conn.request("POST", path, body, {"Content-Type": "application/ipp"})
            return parse_ipp(conn.getresponse().read())
        finally:
            conn.close()

    def jobs(self, queue):
        """Every job of the queue, finished ones too, each as {attribute: value or [values]}."""
        status, groups = self.ipp(0x000A, [
            (0x45, "printer-uri", "ipp://localhost/printers/%s" % queue),
            (0x44, "which-jobs", "all"),
            (0x44, "requested-attributes", "job-id"),
        ])
        if status >= 0x0400:
            raise RuntimeError("Get-Jobs failed with status 0x%04x" % status)
        # The server answers a list with what it holds in memory, so each
        # job's attributes are asked for one by one.
        return [self.job(attrs["job-id"][0]) for tag, attrs in groups if tag == 0x02]

    def job(self, job_id):
        status, groups = self.ipp(0x0009, [
            (0x45, "job-uri", "ipp://localhost/jobs/%d" % job_id),
            (0x44, "requested-attributes", "all"),
        ])
        if status >= 0x0400:
            raise RuntimeError("Get-Job-Attributes failed with status 0x%04x" % status)
        attrs = next(a for tag, a in groups if tag == 0x02)
        return {k: v[0] if len(v) == 1 else v for k, v in attrs.items()}

    def document(self, job_id):
        """The bytes of the job's first document, as the server received them."""
        with open(os.path.join(self.root, "spool", "d%05d-001" % job_id), "rb") as f:
            return f.read()
