#!/usr/bin/env bash
# plugin_exports_test.sh <program> <nm>
# The plugin interface that nothing inside the program calls is reached by a
# game module or title plugin linked against the program: each name must be a
# defined, exported C symbol of the shipped program.
set -euo pipefail
program=$1 nm=$2

names=(
  # Motion tracking and blending, and the projection capture built on it.
  psx_motion_set_create psx_motion_invalidate psx_motion_begin psx_motion_track psx_motion_prepare
  psx_motion_apply psx_motion_blend_at psx_motion_identity
  psx_projection_create psx_projection_destroy psx_projection_capture_begin psx_projection_capture_end
  psx_projection_replay_begin psx_projection_replay_end psx_projection_stats
  # VR pose conversions and the mod-facing OpenXR entry points.
  vr_pose_to_view vr_pose_to_transform
  psx_mod_openxr_begin psx_mod_openxr_quad psx_mod_openxr_surface psx_mod_openxr_view psx_mod_openxr_input
  psx_mod_openxr_hands
  # Render passes, stereo and the frame trace.
  psx_mod_render_stereo psx_mod_render_capture_rgba_pair psx_mod_render_local_view psx_mod_render_view
  psx_mod_render_view_offset psx_mod_render_pass_frame psx_mod_run_guest_span psx_mod_set_render_pass_flip
  psx_mod_set_stereo_presentation psx_mod_stereo_set_budget_ms psx_mod_stereo_reset_budget
  psx_mod_frame_trace_stage_begin psx_mod_frame_trace_stage_end psx_mod_frame_trace_note
  # Widescreen setters of title plugins and the post-effect uniform override.
  psx_mod_set_native_wide_nclip_zero_sites psx_mod_set_native_wide_nclip_sites
  psx_mod_set_native_wide_nclip_previous_site psx_mod_set_native_wide_near_clip
  psx_mod_set_world_scene_predicate psx_mod_set_retained_scene_predicate psx_host_set_post_uniform
  # Hooks that generated code of a streamed 2D background calls.
  gpu_ws_bg2d_set_parent_links gpu_ws_bg2d_set_host_arena gpu_ws_bg2d_begin_view_layer gpu_ws_bg2d_end_view_layer
  gpu_ws_bg2d_get_view psx_ws_bg2d_stream_left psx_ws_qorv_bg_cols psx_ws_qorv_bg_startcol psx_ws_qorv_bg_startx
  psx_ws_qorv_bg_stream_left psx_ws_qorv_bg_stream_right psx_ws_qorv_bg_bufbase psx_ws_qorv_bg_undercap
  psx_ws_qorv_bg_stage_init
  # Guest memory, allocation, debug commands and the HD texture pack switches.
  psx_mod_write_byte psx_mod_write_code_word psx_mod_alloc_guest_memory psx_mod_alloc_gpu_dma_memory
  psx_mod_register_command psx_mod_set_hd_texture_dump psx_mod_reload_hd_texture_pack
  # Hook registrations, the finish request, and the game's own netplay hooks.
  psx_mod_register_function_entry_plugin psx_mod_register_function_filter_plugin
  psx_mod_register_guest_function_plugin psx_mod_register_instruction_plugin psx_mod_register_memory_address_plugin
  psx_mod_register_function_override psx_mod_finish_function
  psx_game_register_netplay_function_entry psx_game_register_netplay_function_filter
  psx_mod_register_vblank_plugin psx_mod_register_pcm_plugin psx_mod_register_session_reset_plugin
  psx_mod_register_savestate_plugin
  # Disc extents, replacement audio, the mounted disc's files and disc requests.
  psx_mod_current_resource_bytes psx_mod_append_disc_extent psx_mod_append_cdda_tracks psx_mod_mounted_disc
  psx_mod_read_disc_file psx_mod_set_disc_request_provider psx_mod_game_started psx_mod_set_internal_resolution
  # The title's netplay profile.
  psx_mod_register_netplay_profile psx_mod_netplay_version psx_mod_netplay_session_id psx_mod_netplay_set_aspect
  psx_mod_netplay_renderer_allowed
  # Host services: CD-ROM completion, guest RAM and calls, SPU, VRAM, texture banks and packet memory.
  psx_mod_resident_cd_read psx_mod_resident_cd_sector psx_mod_dma_write_ram psx_mod_host_write_ram
  psx_mod_call_guest psx_mod_call_guest_uncharged psx_mod_spu_sample_bank psx_mod_spu_bind_voice_bank
  psx_mod_spu_private_voice_play psx_mod_spu_private_voice_stop psx_mod_spu_private_voice_volume
  psx_mod_spu_private_voice_active psx_mod_spu_upload psx_mod_psyq_load_image psx_mod_set_texture_bank_resolver
  psx_mod_set_texture_bank_batching psx_mod_alloc_texture_packet_memory
  # Widescreen forwarders.
  psx_mod_widescreen_x_margin psx_mod_widescreen_view_x_margin psx_mod_set_widescreen_view_anchor
  psx_mod_tag_hud_primitive psx_mod_anchor_hud_primitive psx_mod_anchor_hud_primitive_projected
  psx_mod_set_gte_sxy_tracking psx_mod_gte_sxy_recent psx_mod_tag_screen_mask_quad
  psx_mod_tag_radial_screen_mask_quad psx_mod_tag_world_primitive psx_mod_tag_feedback_rect
  psx_mod_set_adaptive_backdrop_preload psx_mod_display_width psx_mod_display_height
  # The resident pack a plugin serves reads from, and the stored game options generated code takes.
  psx_resident_file_count psx_resident_file psx_resident_file_lba psx_resident_file_stock
  psx_resident_modified_files psx_resident_find_lba psx_resident_derived_count psx_resident_derived
  psx_resident_guest_ranges_match psx_resident_record psx_game_option_store
  # Widescreen tags that plugins, shards and mod code put on guest packets,
  # and the view anchor the host interface sets.
  gpu_ws_tag_background_prim gpu_ws_tag_black_reveal_rect gpu_ws_tag_repeat_rect gpu_ws_tag_screen_prim
  gpu_ws_tag_tiled_strip gpu_ws_tag_stretched_prim gpu_ws_set_view_anchor gpu_ws_set_view_bounds_override
  # Whether mod texture banks can be sampled now.
  psx_mod_texture_banks_supported
  # The texture packs' and the HD texture session's plain-function interface.
  hd_texture_pack_lookup hd_texture_pack_match_draw hd_texture_pack_set_decode_budget
  hd_texture_pack_tracking_upload_count duck_texture_pack_get_config duck_texture_pack_match_draw
  duck_texture_pack_reset_dump duck_texture_pack_revision duck_texture_pack_set_decode_budget
  gpu_hd_textures_acquire_draw gpu_hd_textures_reset_tracking
  # The runtime menu model's C interface.
  recomp_runtime_ui_open_section recomp_runtime_ui_section_item_count recomp_runtime_ui_section_item
  recomp_runtime_ui_set_backdrop recomp_runtime_ui_set_toast recomp_runtime_ui_wants_text_input
  # Render-pass store classes, and the GPU record of co-simulation tools.
  render_pass_mmio_class gpu_cosim_dump gpu_cosim_snapshot_bytes gpu_cosim_snapshot_write
  # Ordering-table hooks of game-specific code.
  psx_nd_note_wood_batch_ot psx_nd_note_wood_batch_ot_tagged psx_nd_wood_batch_ot psx_nd_note_sibling_ot_hint
  psx_nd_sibling_ot_hint
  # Host setters and queries for mods, the frame hooks and the menu provider.
  mod_register_frame_hook psx_presentation_fast_forward psx_mod_allow_direct_shortcut psx_mod_read_local_pad_sticks
  psx_mod_set_controller_presentation_policy psx_mod_set_controller_source psx_mod_set_controller_source_connected
  psx_mod_set_pad_transform psx_mod_set_local_mouse_policy psx_mod_set_local_mouse_persistent_capture
  psx_mod_set_local_mouse_capture_across_transitions psx_mod_set_widescreen_hud_size psx_mod_set_native_vblank_rate
  psx_mod_set_frame_interpolation psx_mod_set_frame_interpolation_blend psx_mod_set_frame_interpolation_source
  psx_mod_set_immediate_selector psx_mod_set_texture_filter psx_mod_set_rewind_blocked psx_mod_set_savestate_blocked
  psx_mod_set_host_rumble psx_mod_set_auto_skip_fmv psx_mod_set_controller_mode_override psx_menu_set_provider psx_menu_set_disc_ops psx_menu_disc_ops
  recomp_ui_psx_menu_input
  # What mod code reads back: the live cycle scale, the draw-distance clamp
  # switch, an immediate slot's selector and the stored immediate sites.
  psx_mod_guest_cycle_scale psx_mod_draw_distance_clamp_enabled psx_mod_immediate_selector psx_mod_immediate_site_count
  # The disc image C interface's subchannel Q.
  iso_read_subq
  # The launcher front end's name and panel table.
  launcher_backend_name launcher_panels_all
)

# C++ functions a Part exports, by their demangled names.
cxx_names=(
  "KestruneV4::mod_channel_name(KestruneV4::ModChannel)"
  # The BIOS profile reader: the configuration interface of the profile format.
  "KestruneV4::load_bios_config(std::filesystem::__cxx11::path const&)"
)

exports=$("$nm" -D --defined-only "$program" | awk '$2 ~ /^[TW]$/ {print $3}')
cxx_exports=$("$nm" -DC --defined-only "$program" | awk '$2 ~ /^[TW]$/ {$1 = ""; $2 = ""; sub(/^  /, ""); print}')
missing=0
for n in "${names[@]}"; do
  if ! grep -qx "$n" <<<"$exports"; then
    echo "not exported by $(basename "$program"): $n"
    missing=$((missing + 1))
  fi
done
for n in "${cxx_names[@]}"; do
  if ! grep -qxF "$n" <<<"$cxx_exports"; then
    echo "not exported by $(basename "$program"): $n"
    missing=$((missing + 1))
  fi
done
echo "$((${#names[@]} + ${#cxx_names[@]})) names checked, $missing missing"
[ "$missing" -eq 0 ]
