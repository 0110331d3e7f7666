# SPDX-License-Identifier: Apache-2.0
# bash completion for tsctl: verbs, the device's fields, and options.
_tsctl() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    case $prev in
        --sim) COMPREPLY=($(compgen -W "23 28 41 none" -- "$cur")); return ;;
        --module | --output) COMPREPLY=($(compgen -f -- "$cur")); return ;;
        --sim-dir | --replay) COMPREPLY=($(compgen -d -- "$cur")); return ;;
        --interval | --count) return ;;
        capture) COMPREPLY=($(compgen -d -- "$cur")); return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--module --sim --replay --sim-dir --output --json --no-read --force -y --yes --verify --interval --count -v --verbose -h --help -V --version" -- "$cur"))
        return
    fi
    local verbs="list status match demo doctor capture watch"
    local fields="dclick_enable lcd_state_set dclick_simulate_switch gloves_mode_switch calling_switch dclick_switch swipe_wakeup_switch gesture_sign_switch gesture_letter_switch gesture_switch gesture_switch_export interrupt_enable sensor_rx_tx get_touchpanel_id set_threshold set_index set_signature set_gesture_enable set_enrol set_enable set_mode get_attn get_threshold get_score get_index get_detection get_max_sig_length get_max_num_of_sigs get_gesture_enable get_signature get_coordinates get_gesture_points get_gesture_points_length get_match_score set_engine_enable set_detection_enable set_registration_enable set_registration_begin set_template_index set_template_valid clear_template get_detection_index get_detection_score get_registration_status get_template_size get_template_max_index get_template_detection get_template_valid get_trace_size read_trace_data read_template_data write_template_data"
    COMPREPLY=($(compgen -W "$verbs $fields" -- "$cur"))
}
complete -F _tsctl tsctl
