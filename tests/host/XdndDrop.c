/* Drops files on an X11 window as a file manager does, by the XDND protocol: XdndEnter and
   XdndPosition to the window, the files' URIs (text/uri-list) handed over as the XdndSelection when
   the window asks for them, then XdndDrop, and a wait for XdndFinished. The checks drop files on the
   standalone application's window with it, on a virtual display.

   Usage: tumbrix-xdnd-drop WINDOW X Y FILE...   (WINDOW as xdotool prints it, X and Y on the screen)
   Exit status 0 once the window has said it finished, 1 when it refused or did not answer in time. */

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

enum
{
    xdndVersion = 5,
    answerSeconds = 20
};

static Atom atom (Display* display, const char* name) { return XInternAtom (display, name, False); }

/* The protocol version both speak: the window's XdndAware names the highest it speaks. */
static long versionFor (Display* display, Window target)
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = NULL;
    long version = -1;

    if (XGetWindowProperty (display, target, atom (display, "XdndAware"), 0, 1, False, AnyPropertyType, &type, &format, &items, &after, &data) == Success && data != NULL && format == 32 && items == 1)
        version = *(long*) data < xdndVersion ? *(long*) data : xdndVersion;

    if (data != NULL)
        XFree (data);

    return version;
}

/* The URI of each path, one a line: bytes outside the unreserved set and '/' written as %XX. */
static char* uriList (int count, char** paths)
{
    size_t size = 1;

    for (int i = 0; i < count; ++i)
        size += strlen ("file://") + 3 * strlen (paths[i]) + 2;

    char* list = malloc (size);
    char* out = list;

    for (int i = 0; i < count; ++i)
    {
        out += sprintf (out, "file://");

        for (const unsigned char* c = (const unsigned char*) paths[i]; *c != 0; ++c)
        {
            if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || strchr ("/-._~", *c) != NULL)
                *out++ = (char) *c;
            else
                out += sprintf (out, "%%%02X", *c);
        }

        out += sprintf (out, "\r\n");
    }

    *out = 0;
    return list;
}

static void sendToTarget (Display* display, Window target, Window source, Atom type, long l1, long l2, long l3, long l4)
{
    XEvent event;
    memset (&event, 0, sizeof (event));
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) source;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent (display, target, False, NoEventMask, &event);
    XFlush (display);
}

/* The next event, or 0 when none comes before the deadline. */
static int nextEvent (Display* display, time_t deadline, XEvent* event)
{
    while (XPending (display) == 0)
    {
        const time_t now = time (NULL);

        if (now >= deadline)
            return 0;

        fd_set fds;
        FD_ZERO (&fds);
        FD_SET (ConnectionNumber (display), &fds);
        struct timeval wait = { deadline - now, 0 };
        select (ConnectionNumber (display) + 1, &fds, NULL, NULL, &wait);
    }

    XNextEvent (display, event);
    return 1;
}

int main (int argc, char** argv)
{
    if (argc < 5)
    {
        fprintf (stderr, "usage: %s WINDOW X Y FILE...\n", argv[0]);
        return 1;
    }

    Display* display = XOpenDisplay (NULL);

    if (display == NULL)
    {
        fprintf (stderr, "xdnd-drop: no display\n");
        return 1;
    }

    const Window target = (Window) strtoul (argv[1], NULL, 0);
    const long version = versionFor (display, target);

    if (version < 3)
    {
        fprintf (stderr, "xdnd-drop: window %s takes no drops\n", argv[1]);
        XCloseDisplay (display);
        return 1;
    }

    const long x = strtol (argv[2], NULL, 10), y = strtol (argv[3], NULL, 10);
    char* list = uriList (argc - 4, argv + 4);

    const Atom uriListType = atom (display, "text/uri-list");
    const Atom selection = atom (display, "XdndSelection");
    const Atom copy = atom (display, "XdndActionCopy");
    const Window source = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner (display, selection, source, CurrentTime);

    sendToTarget (display, target, source, atom (display, "XdndEnter"), version << 24, (long) uriListType, None, None);
    sendToTarget (display, target, source, atom (display, "XdndPosition"), 0, (x << 16) | y, CurrentTime, (long) copy);

    const time_t deadline = time (NULL) + answerSeconds;
    int accepted = 0, served = 0, dropped = 0, finished = 0;
    XEvent event;

    while (! finished && nextEvent (display, deadline, &event))
    {
        if (event.type == SelectionRequest && event.xselectionrequest.selection == selection)
        {
            const XSelectionRequestEvent* request = &event.xselectionrequest;
            XEvent answer;
            memset (&answer, 0, sizeof (answer));
            answer.xselection.type = SelectionNotify;
            answer.xselection.display = display;
            answer.xselection.requestor = request->requestor;
            answer.xselection.selection = request->selection;
            answer.xselection.target = request->target;
            answer.xselection.time = request->time;
            answer.xselection.property = None;

            if (request->target == uriListType && request->property != None)
            {
                XChangeProperty (display, request->requestor, request->property, uriListType, 8, PropModeReplace, (const unsigned char*) list, (int) strlen (list));
                answer.xselection.property = request->property;
            }

            XSendEvent (display, request->requestor, False, NoEventMask, &answer);
            XFlush (display);
            served = 1;
        }
        else if (event.type == ClientMessage && event.xclient.message_type == atom (display, "XdndStatus"))
        {
            if ((event.xclient.data.l[1] & 1) == 0)
            {
                fprintf (stderr, "xdnd-drop: the window refused the files\n");
                break;
            }

            accepted = 1;
        }
        else if (event.type == ClientMessage && event.xclient.message_type == atom (display, "XdndFinished"))
        {
            finished = 1;
        }

        // Dropped once the window has taken the drag and has the files' names, as when a pointer
        // has rested over it.
        if (accepted && served && ! dropped)
        {
            sendToTarget (display, target, source, atom (display, "XdndDrop"), 0, CurrentTime, 0, 0);
            dropped = 1;
        }
    }

    if (! finished)
        fprintf (stderr, "xdnd-drop: no XdndFinished from window %s\n", argv[1]);

    free (list);
    XDestroyWindow (display, source);
    XCloseDisplay (display);
    return finished ? 0 : 1;
}
