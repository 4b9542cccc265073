#!/usr/bin/python3
"""Answers org.a11y.Bus.GetAddress on a client's own session bus with the address of the one
accessibility bus the GUI test watches, so clients with private session buses (and private
keyrings) all report to it.  Usage: a11y_bus_proxy.py <address>"""
import sys

from gi.repository import Gio, GLib

ADDRESS = sys.argv[1]
XML = """
<node>
  <interface name="org.a11y.Bus">
    <method name="GetAddress"><arg type="s" direction="out"/></method>
  </interface>
  <interface name="org.a11y.Status">
    <property name="IsEnabled" type="b" access="read"/>
    <property name="ScreenReaderEnabled" type="b" access="read"/>
  </interface>
</node>"""


def on_call(connection, sender, path, interface, method, params, invocation):
    invocation.return_value(GLib.Variant("(s)", (ADDRESS,)))


def on_get(connection, sender, path, interface, name):
    return GLib.Variant("b", True)


def on_bus(connection, name):
    info = Gio.DBusNodeInfo.new_for_xml(XML)
    for iface in info.interfaces:
        connection.register_object("/org/a11y/bus", iface, on_call, on_get, None)


Gio.bus_own_name(Gio.BusType.SESSION, "org.a11y.Bus", Gio.BusNameOwnerFlags.NONE, on_bus, None,
                 None)
GLib.MainLoop().run()
