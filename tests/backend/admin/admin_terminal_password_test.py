"""create-account at a terminal: the password is asked for and not echoed; piped in, it is read
as before, without a prompt. Usage: admin_terminal_password_test.py <path to parvelo-admin>"""

import os
import pty
import select
import subprocess
import sys
import tempfile

SECRET = "terminal pass 7"


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def read_until(fd, wanted, seen=b""):
    """What the terminal showed, up to and with `wanted` (or the end of the output)."""
    while wanted not in seen:
        ready, _, _ = select.select([fd], [], [], 30)
        if not ready:
            fail("the terminal showed no %r in 30 s, only %r" % (wanted, seen))
        try:
            chunk = os.read(fd, 1024)
        except OSError:  # the child closed the terminal
            break
        if not chunk:
            break
        seen += chunk
    return seen


def at_terminal(admin, data):
    pid, terminal = pty.fork()
    if pid == 0:
        os.execv(admin, [admin, "create-account", "--email", "tty@example.in", "--phone",
                         "+919812345671", "--data", data])
    prompt = read_until(terminal, b"Password: ")
    # Typed only once the prompt is there: earlier, the terminal would echo it by itself.
    os.write(terminal, (SECRET + "\n").encode())
    shown = read_until(terminal, b"\x00", prompt)
    _, status = os.waitpid(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        fail("create-account at a terminal failed: %r" % shown)
    if SECRET.encode() in shown:
        fail("the password was echoed: %r" % shown)
    uid = shown[len(prompt):].strip()
    if not uid:
        fail("no uid after the prompt: %r" % shown)


def piped(admin, data):
    run = subprocess.run([admin, "create-account", "--email", "pipe@example.in", "--data", data],
                         input=SECRET + "\n", capture_output=True, text=True, timeout=60)
    if run.returncode != 0 or run.stderr or not run.stdout.strip():
        fail("create-account from a pipe: code %d, out %r, err %r"
             % (run.returncode, run.stdout, run.stderr))
    if SECRET in run.stdout:
        fail("the piped password was printed")


def main():
    admin = sys.argv[1]
    with tempfile.TemporaryDirectory() as data:
        at_terminal(admin, data)
        piped(admin, data)


main()
