/* Drops files on an X window the way a file manager does: the source side of XDND (version 5),
   offering the paths as text/uri-list. Usage: x_drop_files <window id> <absolute path>...
   Exit status: 0 when the target took the drop, 1 when it refused it, 2 on a usage or protocol
   failure, 3 when the target stopped answering. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

/* Shared by every helper below; source is the unmapped 1x1 window that owns XdndSelection and
   whose id goes in the first data slot of each message. */
static Display* display;
static Window source;
static Atom a_aware, a_enter, a_position, a_status, a_drop, a_finished, a_leave, a_selection, a_copy, a_uri_list,
    a_targets, a_time;

/* Must run after XOpenDisplay and before any message or property use; False makes the server
   create an atom that does not exist yet. */
static void intern_atoms(void) {
  a_aware = XInternAtom(display, "XdndAware", False);
  a_enter = XInternAtom(display, "XdndEnter", False);
  a_position = XInternAtom(display, "XdndPosition", False);
  a_status = XInternAtom(display, "XdndStatus", False);
  a_drop = XInternAtom(display, "XdndDrop", False);
  a_finished = XInternAtom(display, "XdndFinished", False);
  a_leave = XInternAtom(display, "XdndLeave", False);
  a_selection = XInternAtom(display, "XdndSelection", False);
  a_copy = XInternAtom(display, "XdndActionCopy", False);
  a_uri_list = XInternAtom(display, "text/uri-list", False);
  a_targets = XInternAtom(display, "TARGETS", False);
  a_time = XInternAtom(display, "X_DROP_FILES_TIME", False);
}

/* Each XDND client message carries the source window in l[0] plus four longs; format 32 makes
   data.l the payload, and XFlush sends it at once because the caller then waits in select rather
   than in an Xlib call that would flush. */
static void send_message(Window target, Atom type, long l1, long l2, long l3, long l4) {
  XEvent event;
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = target;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long)source;
  event.xclient.data.l[1] = l1;
  event.xclient.data.l[2] = l2;
  event.xclient.data.l[3] = l3;
  event.xclient.data.l[4] = l4;
  XSendEvent(display, target, False, NoEventMask, &event);
  XFlush(display);
}

/* The next event, or 0 after the deadline. */
static int next_event(XEvent* event, time_t deadline) {
  /* select wakes after at most one second even with no traffic, so the deadline is checked about
     once a second and can be overrun by up to that much. */
  while (!XPending(display)) {
    time_t now = time(NULL);
    if (now >= deadline) return 0;
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(ConnectionNumber(display), &fds);
    struct timeval wait = {1, 0};
    select(ConnectionNumber(display) + 1, &fds, NULL, NULL, &wait);
  }
  XNextEvent(display, event);
  return 1;
}

/* A server timestamp, from a property change on our own window. */
static Time server_time(void) {
  XEvent event;
  unsigned char nothing = 0;
  /* Appending zero bytes leaves the property unchanged but still makes the server send
     PropertyNotify (source selects PropertyChangeMask in main), whose time field is a server
     timestamp; other events read here are dropped, and this runs before XdndEnter is sent, so no
     Xdnd reply can be lost. */
  XChangeProperty(display, source, a_time, XA_STRING, 8, PropModeAppend, &nothing, 0);
  XFlush(display);
  time_t deadline = time(NULL) + 10;
  while (next_event(&event, deadline)) {
    if (event.type == PropertyNotify && event.xproperty.window == source) return event.xproperty.time;
  }
  return CurrentTime;
}

static void append_uri(char** list, size_t* length, const char* path) {
  static const char hex[] = "0123456789ABCDEF";
  /* Worst case every path byte becomes three bytes "%XX", and the final 3 covers CR, LF and NUL. */
  size_t need = *length + strlen("file://") + 3 * strlen(path) + 3;
  *list = realloc(*list, need);
  *length += (size_t)sprintf(*list + *length, "file://");
  for (const unsigned char* c = (const unsigned char*)path; *c; ++c) {
    if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || strchr("/-._~", *c)) {
      (*list)[(*length)++] = (char)*c;
    } else {
      (*list)[(*length)++] = '%';
      (*list)[(*length)++] = hex[*c >> 4];
      (*list)[(*length)++] = hex[*c & 15];
    }
  }
  (*list)[(*length)++] = '\r';
  (*list)[(*length)++] = '\n';
  (*list)[*length] = '\0';
}

/* An uri-list request gets the URIs and a TARGETS request gets the two offered atoms; any other
   target is answered with property None, which refuses it, and a request that names no property is
   written to the target atom instead. */
static void answer_selection(const XSelectionRequestEvent* request, const char* uris, size_t length) {
  XEvent reply;
  memset(&reply, 0, sizeof reply);
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = request->requestor;
  reply.xselection.selection = request->selection;
  reply.xselection.target = request->target;
  reply.xselection.time = request->time;
  reply.xselection.property = None;
  Atom property = request->property != None ? request->property : request->target;
  if (request->target == a_uri_list) {
    XChangeProperty(display, request->requestor, property, a_uri_list, 8, PropModeReplace, (const unsigned char*)uris,
                    (int)length);
    reply.xselection.property = property;
  } else if (request->target == a_targets) {
    Atom offered[] = {a_targets, a_uri_list};
    XChangeProperty(display, request->requestor, property, XA_ATOM, 32, PropModeReplace, (const unsigned char*)offered,
                    2);
    reply.xselection.property = property;
  }
  XSendEvent(display, request->requestor, False, NoEventMask, &reply);
  XFlush(display);
}

int main(int argc, char** argv) {
  /* Needs the window id and at least one path. */
  if (argc < 3) {
    fprintf(stderr, "usage: x_drop_files <window id> <absolute path>...\n");
    return 2;
  }
  display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "x_drop_files: cannot open the display\n");
    return 2;
  }
  intern_atoms();
  /* Base 0 accepts both decimal and 0x-prefixed hex ids. */
  Window target = (Window)strtoul(argv[1], NULL, 0);
  Window root = DefaultRootWindow(display);

  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* aware = NULL;
  /* The first atom of XdndAware is the highest protocol version the target speaks. */
  if (XGetWindowProperty(display, target, a_aware, 0, 1, False, XA_ATOM, &type, &format, &count, &after, &aware) !=
          Success ||
      count == 0) {
    fprintf(stderr, "x_drop_files: window %s takes no drops (no XdndAware)\n", argv[1]);
    return 2;
  }
  /* Uses the lower of the target's version and 5; the version decides how XdndFinished is read
     below. */
  long version = *(Atom*)aware < 5 ? (long)*(Atom*)aware : 5;
  XFree(aware);

  source = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(display, source, PropertyChangeMask);
  char* uris = NULL;
  size_t length = 0;
  for (int i = 2; i < argc; ++i) append_uri(&uris, &length, argv[i]);

  XWindowAttributes attributes;
  XGetWindowAttributes(display, target, &attributes);
  int x = 0, y = 0;
  Window child;
  /* XdndPosition takes root coordinates, so the centre of the target is translated to the root
     window. */
  XTranslateCoordinates(display, target, root, attributes.width / 2, attributes.height / 2, &x, &y, &child);

  Time now = server_time();
  /* The source must own XdndSelection before the enter message, so the target can convert it as
     soon as it asks. */
  XSetSelectionOwner(display, a_selection, source, now);
  /* The version goes in the top byte of l1, bit 0 stays clear because the one type fits inline,
     and l2 names text/uri-list. */
  send_message(target, a_enter, version << 24, (long)a_uri_list, 0, 0);
  /* x is packed in the high 16 bits and y in the low 16, so x=100, y=50 gives 0x00640032; the
     timestamp and the copy action follow. */
  send_message(target, a_position, 0, ((long)x << 16) | (y & 0xffff), (long)now, (long)a_copy);

  /* Stays 3 when the deadline passes with no status or finish message. */
  int status = 3;
  int dropped = 0;
  XEvent event;
  time_t deadline = time(NULL) + 20;
  /* Selection requests are answered throughout, since the target usually converts the data only
     after XdndDrop. */
  while (next_event(&event, deadline)) {
    if (event.type == SelectionRequest) {
      answer_selection(&event.xselectionrequest, uris, length);
    } else if (event.type == ClientMessage && event.xclient.message_type == a_status && !dropped) {
      /* Bit 0 of XdndStatus l1 means the target accepts; only the first status counts, later ones
         are ignored once dropped is set. */
      if (event.xclient.data.l[1] & 1) {
        send_message(target, a_drop, 0, (long)now, 0, 0);
        dropped = 1;
      } else {
        send_message(target, a_leave, 0, 0, 0, 0);
        status = 1;
        break;
      }
    } else if (event.type == ClientMessage && event.xclient.message_type == a_finished) {
      /* Version 5 reports success in bit 0 of l1; older versions carry no such flag, so their
         XdndFinished counts as taken. */
      status = (version < 5 || (event.xclient.data.l[1] & 1)) ? 0 : 1;
      break;
    }
  }
  if (status == 3) fprintf(stderr, "x_drop_files: the target stopped answering\n");
  free(uris);
  XDestroyWindow(display, source);
  XCloseDisplay(display);
  return status;
}
