// A peer of the web processes' bus that speaks the socket's bytes itself, as a hostile or
// broken program of the same user may: it can stay silent, authenticate and leave, or declare
// a message of any size.
import { createConnection } from "node:net";

// An open connection with a line reader over what the bus sends.
export function connectPeer(path) {
  return new Promise((resolve) => {
    const socket = createConnection(path);
    let buffer = "";
    let closed = false;
    const waiting = [];
    const settle = () => {
      for (;;) {
        const waiter = waiting[0];
        if (!waiter) return;
        const end = buffer.indexOf("\r\n");
        if (end >= 0) {
          waiting.shift();
          waiter(buffer.slice(0, end));
          buffer = buffer.slice(end + 2);
        } else if (closed) {
          waiting.shift();
          waiter(null);
        } else {
          return;
        }
      }
    };
    const peer = {
      socket,
      get closed() {
        return closed;
      },
      ended: new Promise((r) => socket.once("close", r)),
      // The bus's next line, or null once it has closed the connection.
      line() {
        return new Promise((r) => {
          waiting.push(r);
          settle();
        });
      },
      send(bytes) {
        return new Promise((r) => {
          if (closed) return r(false);
          socket.write(bytes, (error) => r(!error));
        });
      },
    };
    socket.setEncoding("latin1");
    socket.on("data", (d) => {
      buffer += d;
      settle();
    });
    socket.on("error", () => {});
    socket.once("close", () => {
      closed = true;
      settle();
    });
    socket.once("connect", () => resolve(peer));
    socket.once("error", () => resolve(peer));
  });
}

// The exchange before a first message: the peer's user from the kernel where the bus takes it,
// else none. True once the bus has said OK and BEGIN is sent.
export async function authenticate(peer) {
  const uid = Buffer.from(String(process.getuid())).toString("hex");
  if (!(await peer.send(`\0AUTH EXTERNAL ${uid}\r\n`))) return false;
  let answer = await peer.line();
  if (answer?.startsWith("REJECTED")) {
    if (!(await peer.send("AUTH ANONYMOUS\r\n"))) return false;
    answer = await peer.line();
  }
  if (!answer?.startsWith("OK ")) return false;
  return peer.send("BEGIN\r\n");
}

// A method call's fixed header announcing a body of `bytes`.
export function declaredMessageHeader(bytes) {
  const header = Buffer.alloc(16);
  header.write("l", 0, "latin1");
  header[1] = 1; // method call
  header[3] = 1; // protocol version
  header.writeUInt32LE(bytes, 4);
  header.writeUInt32LE(1, 8);
  header.writeUInt32LE(0, 12);
  return header;
}
