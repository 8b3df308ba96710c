// Local UDP ports for a netplay game, and the port of a host:port endpoint.
#pragma once

int launcher_udp_port_available(int port);
int launcher_udp_find_free_port(int start, int tries);
int launcher_udp_prepare_guest_bind(char* out, int size);
int launcher_endpoint_port(const char* endpoint);
int launcher_endpoint_set_port(char* endpoint, int size, int port);
